/*
 * Tests TextFile's decoding, encoding and saving, and TextSearch's matching and count label.
 * decode turns bytes into loaded text with its encoding, or into a failure message. A zero byte
 * within the first kBinaryProbeBytes marks a file as binary; valid UTF-8 is read as UTF-8 and
 * anything else as Latin-1. encode goes the other way and refuses text that Latin-1 cannot hold.
 * write replaces a file with its permission bits kept and returns an error message only when it
 * fails.
 */
#include "ui/files/TextFile.h"
#include "ui/files/TextSearch.h"

#include "FilesTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(TextFile, DecodingGuardsBinariesAndFallsBackToLatin1) {
    QByteArray early(100, 'a');
    early[50] = '\0';
    EXPECT_FALSE(TextFile::decode(early).loaded);
    EXPECT_EQ(TextFile::decode(early).failure, "Binary file — opened read-only so it can't be corrupted by saving.");

    // A zero byte after the first 8,192 does not make a binary.
    QByteArray late(TextFile::kBinaryProbeBytes, 'a');
    // The zero sits at index kBinaryProbeBytes, one past the probed range, so the data stays text
    // and its length is kBinaryProbeBytes + 1.
    late += '\0';
    ASSERT_TRUE(TextFile::decode(late).loaded);
    EXPECT_EQ(TextFile::decode(late).loaded->text.size(), TextFile::kBinaryProbeBytes + 1);

    const auto utf8 = TextFile::decode("caf\xc3\xa9");
    ASSERT_TRUE(utf8.loaded);
    EXPECT_EQ(utf8.loaded->text, QString::fromUtf8("café"));
    EXPECT_EQ(utf8.loaded->encoding, TextFile::Encoding::Utf8);

    // 0xE9 followed by a space is not valid UTF-8, so the whole input is read as Latin-1, where
    // 0xE9 is é and 0xFF is ÿ.
    const auto latin1 = TextFile::decode("caf\xe9 \xff");
    ASSERT_TRUE(latin1.loaded);
    EXPECT_EQ(latin1.loaded->text, QString::fromUtf8("café ÿ"));
    EXPECT_EQ(latin1.loaded->encoding, TextFile::Encoding::Latin1);

    EXPECT_EQ(TextFile::load("/nonexistent/file").failure, "Can't open this file (unreadable).");
    // A directory fails with the same message as a missing file.
    EXPECT_EQ(TextFile::load("/tmp").failure, "Can't open this file (unreadable).");
}

TEST(TextFile, Latin1RefusesCharactersItCannotHold) {
    EXPECT_EQ(TextFile::encode(QString::fromUtf8("café"), TextFile::Encoding::Latin1), QByteArray("caf\xe9"));
    // The euro sign has no Latin-1 code, so encode returns nullopt rather than a lossy byte, while
    // UTF-8 gives its three bytes.
    EXPECT_EQ(TextFile::encode(QString::fromUtf8("€"), TextFile::Encoding::Latin1), std::nullopt);
    EXPECT_EQ(TextFile::encode(QString::fromUtf8("€"), TextFile::Encoding::Utf8), QByteArray("\xe2\x82\xac"));
}

TEST(TextFile, WritingReplacesTheFileAtomicallyAndKeepsItsMode) {
    QTemporaryDir dir;
    const QString script = dir.filePath("run.sh");
    touchFile(script, "old");
    ::chmod(QFile::encodeName(script).constData(), 0750);
    // nullopt means success; when write returns a value, that value describes the failure, as the
    // missing-folder case below shows.
    ASSERT_EQ(TextFile::write(script, "#!/bin/sh\necho new\n"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &st), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so 0750 is compared alone.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(TextFile::diskDigest(script), TextFile::digest("#!/bin/sh\necho new\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"run.sh"}));

    const QString fresh = dir.filePath("new.txt");
    ASSERT_EQ(TextFile::write(fresh, "x"), std::nullopt);
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    // The parent folders do not exist, so the write fails and says so.
    EXPECT_TRUE(TextFile::write(dir.filePath("missing/dir/file.txt"), "x").has_value());
}

TEST(TextSearch, FindsCaseInsensitiveMatchesWithoutOverlap) {
    using R = TextSearch::Range;
    EXPECT_EQ(TextSearch::findAll(u"Foo foo FOO", u"foo"), (QList<R>{{0, 3}, {4, 3}, {8, 3}}));
    // Each search resumes at the end of the previous match: in aaaa, aa is found at 0 and 2, never
    // at 1.
    EXPECT_EQ(TextSearch::findAll(u"aaaa", u"aa"), (QList<R>{{0, 2}, {2, 2}}));
    EXPECT_EQ(TextSearch::findAll(u"abc", u""), QList<R>{});
    EXPECT_EQ(TextSearch::findAll(u"abc", u"x"), QList<R>{});
    // The index is zero-based and shown one-based over the total, so index 2 of 3 reads 3/3.
    EXPECT_EQ(TextSearch::countLabel(u"foo", 0, 3), "1/3");
    EXPECT_EQ(TextSearch::countLabel(u"foo", 2, 3), "3/3");
    // -1 stands for no current match. A non-empty query with no matches says so, while an empty
    // query gives an empty label.
    EXPECT_EQ(TextSearch::countLabel(u"x", -1, 0), "No results");
    EXPECT_EQ(TextSearch::countLabel(u"", -1, 0), "");
}

}  // namespace
