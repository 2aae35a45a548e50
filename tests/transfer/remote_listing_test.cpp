// The remote listing's rules, entry by entry, without a server.
#include "transfer/remote_listing.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

// A fixed clock, so each entry's age and each expected date stays the same from run to run; every
// entry is dated kNow minus its ageDays.
const QDateTime kNow(QDate(2026, 6, 15), QTime(12, 0));

// One listing entry and how it should be classified. When tune is set, it adjusts the default
// rules for that entry only.
struct EntryCase {
    const char* what;
    EngineKind engine;
    const char* folder;
    const char* name;
    int ageDays;  // before now
    qint64 size;
    ListedAs expected;
    std::function<void(ListingRules&)> tune = {};
};

// Some expectations depend on the engine. A 200-day-old "N" file is skipped by C but kept as a row
// by W. Old templates are kept by C and skipped by W. A "Templates" folder in capitals counts as a
// template folder only for W.
TEST(RemoteListing, ClassifiesEveryEntryByTheRulesOfItsEngine) {
    const EngineKind C = EngineKind::Component, W = EngineKind::WinInet;
    const EntryCase cases[] = {
        {"a voice file", C, "type3", "D 03121234_0012300456.wav", 1, 100, ListedAs::Row},
        {"dot entries", C, "type3", "..", 1, 0, ListedAs::Skipped},
        {"a document", C, "type3", "U 03121234_00123ABCDE Report.docx", 1, 10,
         ListedAs::Attachment},
        {"a header", C, "type3", "_ 03121234_00123ABCDE.hdr", 1, 10, ListedAs::Attachment},
        {"no extension", C, "type3", "README", 1, 10, ListedAs::Attachment},
        {"an encrypted voice file", C, "type3", "D 03121234_0012300456.ds2_", 1, 10, ListedAs::Row},
        {"second extra extension, encrypted", C, "type3", "D 03121234_0012300456.ai_", 1, 10,
         ListedAs::Row},
        {"a path in the name", C, "type3", "../D 03121234_0012300456.wav", 1, 10,
         ListedAs::Refused},
        {"a backslash in the name", W, "type3", "evil\\name.wav", 1, 10, ListedAs::Refused},
        {"a control character", C, "type3", "D 0312\x1b_0012300456.wav", 1, 10, ListedAs::Refused},
        {"too old", C, "type3", "N 03121234_0012300456.wav", 200, 10, ListedAs::Skipped},
        {"too old but new, libcurl engine", W, "type3", "N 03121234_0012300456.wav", 200, 10,
         ListedAs::Row},
        {"too old, stat, libcurl engine", W, "type3", "S~03121234_0012300456.wav", 200, 10,
         ListedAs::Row},
        {"too old, downloaded, libcurl engine", W, "type3", "D 03121234_0012300456.wav", 200, 10,
         ListedAs::Skipped},
        {"a template", C, "templates", "Letter.doc", 1, 10, ListedAs::Template},
        {"an old template, component", C, "templates", "Letter.doc", 400, 10, ListedAs::Template},
        {"an old template, libcurl engine", W, "templates", "Letter.doc", 400, 10,
         ListedAs::Skipped},
        {"templates in capitals, libcurl engine", W, "Templates", "Letter.doc", 1, 10,
         ListedAs::Template},
        {"templates in capitals, component", C, "Templates", "Letter.doc", 1, 10,
         ListedAs::Attachment},
        {"not a template", C, "templates", "notes.txt", 1, 10, ListedAs::Skipped},
        {"completed hidden", C, "type3", "U 03121234_0012300456.wav", 1, 10, ListedAs::Skipped,
         [](ListingRules& r) { r.hideComp = true; }},
        {"completed document kept", C, "type3", "U 03121234_0012300456.docx", 1, 10,
         ListedAs::Attachment, [](ListingRules& r) { r.hideComp = true; }},
        {"other location", C, "type3", "D 03121234_001230045608.wav", 1, 10, ListedAs::Skipped,
         [](ListingRules& r) {
             r.locFilter = true;
             r.location = 7;
         }},
        {"this location", C, "type3", "D 03121234_001230045607.wav", 1, 10, ListedAs::Row,
         [](ListingRules& r) {
             r.locFilter = true;
             r.location = 7;
         }},
    };
    UserDirectory users;
    for (const EntryCase& c : cases) {
        // Rules are rebuilt from default settings on every pass, so one case's tune never leaks
        // into the next.
        ListingRules rules = ListingRules::From(AppSettings(), c.engine, kNow);
        // The ".ai_" case expects a row only because this extension is set here.
        rules.jobs.addlExt1 = ".aif";
        if (c.tune) c.tune(rules);
        // The builder gets a full path, so folder checks such as the templates test must work from
        // its last part.
        RemoteListingBuilder b(QStringLiteral("/home/jobs/") + c.folder, rules, users);
        EXPECT_EQ(b.Add(QString::fromUtf8(c.name), kNow.addDays(-c.ageDays), c.size), c.expected)
            << c.what;
    }
}

// Sizes are whole KB rounded down: 240000 / 1024 = 234.375 gives "234KB", and 1023 bytes gives
// "0KB".
TEST(RemoteListing, RowColumnsSizesAndTimeZone) {
    UserDirectory users;
    users.SetRecords({"00123Dr. Alice Morgan          01000000000000Y"});
    ListingRules rules = ListingRules::From(AppSettings(), EngineKind::Component, kNow);
    // With an offset of -5 hours, the 10:00 entry is shown and sorted as 05:00.
    rules.timeZone = -5;
    // The job type comes from the digits after "type", so "type12" gives 12.
    RemoteListingBuilder b("type12", rules, users);
    EXPECT_EQ(b.JobType(), 12);
    ASSERT_EQ(
        b.Add("D~03121234_0012300456.wav", QDateTime(QDate(2026, 6, 14), QTime(10, 0)), 240000),
        ListedAs::Row);
    // An entry with no valid date is still a row; its date column stays empty.
    ASSERT_EQ(b.Add("N 03121235_0012300456.wav", QDateTime(), 1023), ListedAs::Row);
    const JobRow& r = b.Rows()[0];
    EXPECT_EQ(r.caption, "D~03121234_0012300456.wav");
    EXPECT_EQ(r.columns.mid(0, 8),
              (QStringList{"Stat Downloaded", "03121234", "type12", "Dr. Alice Morgan", "00456", "",
                           "234KB", "3.91min"}));
    EXPECT_TRUE(r.columns[8].contains("5:00")) << r.columns[8].toStdString();
    // The sort key for column 9 holds the shifted time in seconds since the epoch, not the listed
    // time.
    EXPECT_EQ(r.DateKey(9), QDateTime(QDate(2026, 6, 14), QTime(5, 0)).toSecsSinceEpoch());
    EXPECT_EQ(b.Rows()[1].columns[6], "0KB");
    EXPECT_EQ(b.Rows()[1].columns[8], "");
}

// An attachment counts for a row only when both its job number and its folder number match the
// row. The header, the entry in folder 4 and the other job's file therefore give -1 on their own.
TEST(RemoteListing, AttachmentIndicatorsAndLookup) {
    const JobRules rules;
    JobRow row;
    row.caption = "D 03121234_0012300456.wav";
    row.columns = {"Downloaded", "03121234", "type3"};
    const RemoteAttachmentEntry doc{"U 03121234_00123ABCDE Report.docx", 3};
    const RemoteAttachmentEntry other{"U 03121234_00123ABCDE scan.pdf", 3};
    const RemoteAttachmentEntry header{"_ 03121234_00123ABCDE.hdr", 3};
    const RemoteAttachmentEntry elsewhere{"U 03121234_00123ABCDE Report.docx", 4};
    const RemoteAttachmentEntry otherJob{"U 03129999_00123ABCDE Report.docx", 3};
    struct {
        QList<RemoteAttachmentEntry> files;
        // The icon expected for that set of files.
        int icon;
    } cases[] = {
        {{}, -1},          {{header, elsewhere, otherJob}, -1}, {{doc, header}, 6}, {{other}, 0},
        {{doc, other}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(RemoteStateIcon(row, c.files, rules), c.icon);
    // Only documents matching the row are returned, in input order; the header and the other
    // folder's entry are left out.
    EXPECT_EQ(RemoteJobAttachments(row, {doc, header, elsewhere, other}, rules),
              (QStringList{doc.name, other.name}));
    // Changing only the caption's leading letter changes the icon for the same single document
    // from 6 to 7.
    row.caption = "E 03121234_0012300456.wav";
    EXPECT_EQ(RemoteStateIcon(row, {doc}, rules), 7);
}

}  // namespace
}  // namespace telvanto
