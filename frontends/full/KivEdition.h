// Which features a build of the program offers. The full program has them
// all; the reduced one leaves out queues, ring groups, pick-up groups, the
// call-park music and the parking of calls ("#2#", "#3#"). A feature that is off has no registry in
// the model, and its operations answer as for an unknown group (false, nothing listed) without
// reaching the engine.
//
// The page options say how the shared pages look and behave in a build; their
// defaults are the full program's.
#pragma once

namespace kiv {

struct KivEdition {
    bool queues = true;
    bool ring_groups = true;
    bool pick_up = true;
    bool park_music = true;
    bool call_parking = true;

    // General page: each sample login the engine holds is removed before it
    // is added, and the status texts are "SERVER STARTED.", "SERVER NOT
    // STARTED." and "SERVER NOT RUNNING".
    bool replace_sample_logins = false;
    bool short_status_texts = false;
    // Login page: the help labels on parking and on listening to a login.
    bool login_feature_help = true;
    // Room page: the help sentences in one label, LabelRoomNote, apart by
    // blank lines (instead of one label each).
    bool room_single_note = false;
    // Line page: picking a line shows what the client gave for it even when
    // the line has no record (empty fields).
    bool line_shows_unrecorded = false;

    static KivEdition Full() { return KivEdition{}; }
    static KivEdition Reduced() {
        KivEdition edition;
        edition.queues = false;
        edition.ring_groups = false;
        edition.pick_up = false;
        edition.park_music = false;
        edition.call_parking = false;
        edition.replace_sample_logins = true;
        edition.short_status_texts = true;
        edition.login_feature_help = false;
        edition.room_single_note = true;
        edition.line_shows_unrecorded = true;
        return edition;
    }
};

}  // namespace kiv
