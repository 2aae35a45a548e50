/*
 * Tests for reading a job's fields from fixed positions in its file name, and for what is derived
 * from them: status text, icon indexes, matching keys, renamed names, encrypted extensions and
 * length in minutes. Some functions also consult a JobRules; a default-constructed one is the
 * baseline, and changing its host or a size setting changes the result, as the key and minutes
 * tests show.
 */
#include "jobs/job_file_name.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

// A 21-character stem: flag, mark, job 03121234, separator, dictator 00123,
// transcriptionist 00456.
const QString kJob = QStringLiteral("D~03121234_0012300456");

// After the 21-character stem, "07" is the location, "tail" the rest up to the extension, and the
// "~" mark makes the job stat.
TEST(JobFileName, FieldsByPosition) {
    const JobFileName n(kJob + "07tail.wav");
    EXPECT_EQ(n.Flag(), u'D');
    EXPECT_TRUE(n.IsStat());
    EXPECT_EQ(n.JobNumber(), "03121234");
    EXPECT_EQ(n.DictatorID(), "00123");
    EXPECT_EQ(n.TransID(), "00456");
    EXPECT_EQ(n.Location(), "07");
    EXPECT_EQ(n.Tail(), "tail");
    EXPECT_EQ(n.Extension(), ".wav");
    // "7x" after the stem yields no location at all.
    EXPECT_EQ(JobFileName(kJob + "7x.wav").Location(), "");
    // Names too short for the fields give empty strings, and an empty name gives a null QChar
    // flag.
    const JobFileName shortName("N");
    EXPECT_EQ(shortName.JobNumber(), "");
    EXPECT_EQ(shortName.Location(), "");
    EXPECT_FALSE(shortName.IsStat());
    EXPECT_EQ(JobFileName("").Flag(), QChar());
}

// Text and icon depend on both the flag letter and whether the mark is "~". Case matters ("e" and
// "E" differ, "n" is Other), and any unknown flag gives icon -1.
TEST(JobFileName, StatusTextAndIcon) {
    struct Case {
        const char* head;
        const char* text;
        int icon;
    } cases[] = {
        {"N~", "Stat", 0},
        {"N_", "New", 1},
        {"S_", "Stat", 0},
        {"S~", "Stat", 0},
        {"D~", "Stat Downloaded", 2},
        {"D ", "Downloaded", 2},
        {"T ", "Transferred", 2},
        {"C~", "Stat Completed", 3},
        {"U ", "Uploaded", 3},
        {"Q~", "Stat Sent for QA", 3},
        {"R~", "Stat Being Review", 3},
        {"R ", "Being Reviewed", 3},
        {"A ", "Attachment", 3},
        {"M~", "Stat Marked for QA", 3},
        {"e ", "Signature Pending", 3},
        {"E~", "Stat Signed Electronically", 3},
        {"L~", "Locked", 4},
        {"P ", "Other", -1},
        {"_ ", "Other", -1},
        {"n ", "Other", -1},
        {"", "Other", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusText(QString::fromLatin1(c.head)), c.text) << c.head;
        EXPECT_EQ(StatusIcon(QString::fromLatin1(c.head)), c.icon) << c.head;
    }
}

TEST(JobFileName, KeysAndSameJob) {
    JobRules rules;
    // Exactly 21 characters: the key is characters 3-16 only.
    EXPECT_EQ(JobKey(kJob + ".wav", rules), "03121234_00123");
    // The names differ in flag, mark and transcriptionist ID but share characters 3-16, so they
    // count as one job.
    EXPECT_TRUE(SameJob("D~03121234_0012300456.wav", "N 03121234_0012399999.wav", rules));
    // Longer stems add "?????" and the rest of the stem.
    EXPECT_EQ(JobKey(kJob + "07x.wav", rules), "03121234_00123?????07x");
    EXPECT_TRUE(SameJob(kJob + "07x.wav",
                        "A 03121234_0012311111"
                        "07x.doc",
                        rules));
    EXPECT_FALSE(SameJob(kJob + "07x.wav",
                         "A 03121234_0012311111"
                         "08x.doc",
                         rules));
    EXPECT_FALSE(SameJob(kJob + ".wav", "D~03121235_0012300456.wav", rules));

    rules.host = "ftp.shortkey.example.com";
    EXPECT_EQ(JobKey(kJob + "07x.wav", rules), "03121234_00123?????");
    EXPECT_TRUE(SameJob(kJob + "07x.wav",
                        "A 03121234_0012311111"
                        "08x.doc",
                        rules));
}

TEST(JobFileName, NamesAndFlags) {
    // Characters 16-20 (0-based) are replaced and the location and extension kept; a name too
    // short for them gets the ID appended instead.
    EXPECT_EQ(WithTransID(kJob + "07.wav", "ABCDE"), "D~03121234_00123ABCDE07.wav");
    EXPECT_EQ(WithTransID("short", "ABCDE"), "shortABCDE");
    // Only the flag changes, and the "~" mark stays.
    EXPECT_EQ(WithFlag(kJob + ".wav", u'U'), "U~03121234_0012300456.wav");
    EXPECT_EQ(WithFlag("", u'U'), "");
    // One trailing underscore is ignored; case is not, and two underscores make a different name.
    EXPECT_TRUE(SamePlainName("a.wav", "a.wav_"));
    EXPECT_TRUE(SamePlainName("a.hdr_", "a.hdr"));
    EXPECT_FALSE(SamePlainName("a.wav", "A.wav"));
    EXPECT_FALSE(SamePlainName("a.wav__", "a.wav"));
}

TEST(JobFileName, ExtensionVocabulary) {
    const JobRules rules;
    EXPECT_TRUE(IsVoiceExt(".WAV", rules));
    EXPECT_TRUE(IsVoiceExt(".wa", rules));   // occurs in the list text
    EXPECT_TRUE(IsVoiceExt(".aif", rules));  // additional extension
    EXPECT_FALSE(IsVoiceExt("", rules));
    EXPECT_FALSE(IsVoiceExt(".hdr", rules));
    // Extension checks ignore case.
    EXPECT_TRUE(IsDocExt(".DOCX", rules));
    EXPECT_FALSE(IsDocExt(".txt", rules));

    // Some extensions lose their last character to "_" (".wav" to ".wa_"), others get "_" appended
    // (".ds2" to ".ds2_"), and PlainName must undo each mapping exactly.
    struct Case {
        const char* plain;
        const char* encrypted;
    } cases[] = {
        {"j.wav", "j.wa_"},  {"j.vox", "j.vo_"},  {"j.mp3", "j.mp_"},    {"j.dss", "j.ds_"},
        {"j.msv", "j.ms_"},  {"j.dvf", "j.dv_"},  {"j.ds2", "j.ds2_"},   {"j.m4a", "j.m4a_"},
        {"j.mp4", "j.mp4_"}, {"j.mpg", "j.mpg_"}, {"j.wma", "j.wma_"},   {"j.aif", "j.ai_"},
        {"j.hdr", "j.hdr_"}, {"j.doc", "j.doc_"}, {"j.docx", "j.docx_"}, {"j.wpd", "j.wpd_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncryptedName(c.plain, rules), c.encrypted) << c.plain;
        EXPECT_EQ(PlainName(c.encrypted, rules), c.plain) << c.encrypted;
    }
    // Decoding ignores the case of the encrypted extension and gives the lowercase plain one; a
    // name that is not encrypted comes back unchanged.
    EXPECT_EQ(PlainName("j.WA_", rules), "j.wav");
    EXPECT_EQ(PlainName("j.wav", rules), "j.wav");
    EXPECT_TRUE(EncryptedVoiceExts().contains(".ds2_"));
}

TEST(JobFileName, MinutesFromSize) {
    JobRules rules;
    // 1228800 bytes of .wav are expected to be 20 minutes, so the default .wav rate is 61440 bytes
    // per minute; the encrypted ".WA_" gets the same rate.
    EXPECT_DOUBLE_EQ(Minutes(1228800, ".wav", rules), 20.0);
    EXPECT_DOUBLE_EQ(Minutes(1228800, ".WA_", rules), 20.0);
    EXPECT_DOUBLE_EQ(Minutes(1228800, ".aif", rules), 1228800.0 / (180 * 1024));
    EXPECT_EQ(SizePerMinute(".ds2_", rules), 102);
    EXPECT_EQ(SizePerMinute(".mp_", rules), 350);
    rules.wavSize = 0;  // a zero setting gives no length rather than a division by zero
    EXPECT_DOUBLE_EQ(Minutes(1228800, ".wav", rules), 0.0);
}

// A name is a job to claim only when its stem holds every field up to the
// transcriptionist ID; a shorter one would get the ID after its extension.
TEST(JobFileName, OnlyNamesHoldingEveryFieldAreJobs) {
    const struct {
        QString name;
        bool job;
    } cases[] = {
        {kJob + ".wav", true},
        {kJob, true},
        {kJob + "07 tail.wav_", true},
        {kJob.left(20) + ".wav", false},
        {QStringLiteral("N .wav"), false},
        {QString(), false},
        {kJob.left(20) + ".wav.x", true},  // the stem ends at the last dot
    };
    for (const auto& c : cases) EXPECT_EQ(HoldsJobFields(c.name), c.job) << c.name.toStdString();
}

TEST(JobFileName, AttachmentStateIcons) {
    struct Case {
        int files;
        bool oneDoc;
        char flag;
        int icon;
    } cases[] = {
        {0, false, 'D', -1}, {1, true, 'D', 6},  {1, false, 'D', 0},  {2, true, 'D', 1},
        {1, true, 'E', 7},   {3, false, 'E', 7}, {0, false, 'E', -1}, {1, true, 'M', 2},
        {1, false, 'Q', 3},  {2, false, 'R', 4}, {1, true, 'e', 5},   {1, true, 'P', -1},
    };
    // Icon -1 with no files or for a flag outside the table ("P"). For "D" it depends on the count
    // and on whether there is a document: one document gives 6, one other file 0, two 1. For "E"
    // any nonzero count gives 7.
    for (const auto& c : cases)
        EXPECT_EQ(AttachmentStateIcon(c.files, c.oneDoc, QChar(c.flag)), c.icon)
            << c.files << c.oneDoc << c.flag;
}

}  // namespace
}  // namespace telvanto
