// CErrorLogDlg and CStatusLogDlg: the sheet's "Error log (n)" and
// "Status log (n)" pages, the common log page as the client's two log sinks.
// Each line the client reports is one item, line breaks and all; the tab
// title follows the count also while another tab is in front.
#pragma once

#include <QString>

#include "frontends/common/LogPage.h"
#include "frontends/native/KivTolvane.h"

class CErrorLogDlg : public kiv::LogPage, public kiv::CaldrinLogSink {
  public:
    explicit CErrorLogDlg(QWidget* parent = nullptr);
    void AddLog(const QString& line) override { AddLine(line); }
};

class CStatusLogDlg : public kiv::LogPage, public kiv::CaldrinLogSink {
  public:
    explicit CStatusLogDlg(QWidget* parent = nullptr);
    void AddLog(const QString& line) override { AddLine(line); }
};
