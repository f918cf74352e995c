// Project's and Caldrin's windows in one process, as the operator scenarios
// run them. The two programs' classes are linked side by side there, so a
// class name both defined would leave the linker one definition for both
// (one destructor, one vtable) and a window's widgets would go away through
// the other program's code. Caldrin's incoming-call groups are taken away
// by hand here: each must go as its own class, beside Project's window.
#include <QGroupBox>
#include <QRadioButton>
#include <fstream>

#include "tests/support/CaldrinProgram.h"
#include "tests/support/ProjectProgram.h"

namespace kiv::test {
namespace {

TEST(ProgramsInOneProcessTest, CaldrinsIncomingCallGroupsGoAwayBesideProjectsWindow) {
    EnsureQtApplication();
    ASSERT_FALSE(EngineLibrary().empty()) << "BRENNIC_LIBRARY names the engine library";
    OperatorFolders folders;
    std::ofstream(ClassFilePath(folders.classes.path(), CLSID_KivTolvane))
        << "InprocServer32=" << EngineLibrary() << "\nThreadingModel=Apartment\n";
    ProjectProgram project(folders);
    project.Open();
    CaldrinProgram caldrin(folders);
    caldrin.Open();
    auto* sheet = static_cast<CNerlowServerAppDlg*>(caldrin.Window());
    ASSERT_NE(sheet, nullptr);

    struct Group {
        const char* page;
        int tab;
        int reject_id;
    };
    for (const Group& group : {Group{"Line(s)", CNerlowServerAppDlg::kLine, 1048},
                               Group{"Direct Proxy(s)", CNerlowServerAppDlg::kDirectProxy, 1012}}) {
        SCOPED_TRACE(group.page);
        QWidget* page = sheet->Tabs()->widget(group.tab);
        QRadioButton* reject = caldrin_test::Control<QRadioButton>(page, group.reject_id);
        ASSERT_NE(reject, nullptr);
        QGroupBox* box = qobject_cast<QGroupBox*>(reject->parentWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), " Incoming call settings");
        delete box;
        EXPECT_EQ(page->findChild<QRadioButton*>(ControlId(group.reject_id)), nullptr);
    }
    caldrin.Close();
    project.Close();
}

}  // namespace
}  // namespace kiv::test
