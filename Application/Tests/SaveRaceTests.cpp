// Two copies of the tagging program saving the same 50 loops at once, round after round, each a
// process of its own running the program's saving (tagging-save-writer): both start the save of
// each file together, and every save is held open a while between the check of the file and the
// copy of its audio, where the other would come between. Every file is read back after each round: whole, its audio the
// loop's own, its author one of the two; and for every file the copy that saved second was asked about the file the
// first had written, and its tags are the ones on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include <QProcess>

#include "Application/Tests/TaggingFixtures.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/IO/CFileByteSource.h"
#include "TestSupport/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLoops = 50;
constexpr int kRounds = 3;
constexpr int kPatience = 120000;

std::string loopName(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "loop%03d", index);
    return name;
}

// The sample bytes of a loop file and its author, read as the program reads them; a reason for a
// file that cannot be read whole.
struct ReadBack {
    std::vector<std::uint8_t> samples;
    std::string author;
    std::string fault;
};

ReadBack readBack(const fs::path& path)
{
    ReadBack read;
    try {
        loop::CAIFFileParser parser(path);
        parser.parse(loop::IFileParser::kParseAll);
        for (const std::string& warning : parser.getWarnings())
            read.fault += warning + "; ";
        loop::IFileParser::FileInformation information;
        if (!parser.getFileInformation(information))
            read.fault += "no texts; ";
        read.author = information.mAuthor;
        const loop::CFileByteSource bytes(path);
        read.samples.resize(parser.getSampleLengthInBytes());
        if (!bytes.readAt(parser.getSampleOffset(), read.samples.data(), read.samples.size()))
            read.fault += "the samples are cut short; ";
    } catch (const std::exception& error) {
        read.fault += error.what();
    }
    return read;
}

// One copy of the program saving the folder's loops with its own author.
class Writer {
public:
    // held: how long each of its saves holds the file it checked before it copies the audio.
    Writer(const fs::path& folder, const char* author, const char* held)
        : m_author(author)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SAVE_WRITER_PROGRAM),
            { QString::fromStdString(folder.string()), QString::fromUtf8(author), QString::fromUtf8(held) });
    }
    const char* author() const { return m_author; }
    // Whether it waits to save the loop of that index.
    bool isAt(int index)
    {
        for (;;) {
            while (!m_process.canReadLine())
                if (!m_process.waitForReadyRead(kPatience))
                    return false;
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("at "))
                return line == "at " + QByteArray::number(index);
        }
    }
    void go()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(kPatience);
    }
    // The titles of the questions it asked; false when it did not end well.
    bool finish(std::vector<std::string>& asked, int& saved)
    {
        if (!m_process.waitForFinished(kPatience) || m_process.exitCode() != 0)
            return false;
        for (const QByteArray& line : m_process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("asked "))
                asked.push_back(line.mid(6).toStdString());
            else if (line.startsWith("saved "))
                saved = line.mid(6).toInt();
        }
        return true;
    }

private:
    const char* m_author;
    QProcess m_process;
};

TEST(SaveRace, TwoCopiesSavingTheSameLoopsAtOnceLeaveEveryFileWholeAndTheSecondAsks)
{
    // Short loops: the saves, not the copying, are what is raced.
    tagtest::Tags tags;
    tags.information.mAuthor = "Old";
    tags.samples = tagtest::clicks();
    tags.samples.resize(4410);
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TemporaryDirectory folder;
        for (int i = 0; i < kLoops; ++i)
            tagtest::writeAIFF(folder / (loopName(i) + ".aif"), tags);
        const std::vector<std::uint8_t> audio = readBack(folder / (loopName(0) + ".aif")).samples;
        ASSERT_FALSE(audio.empty());

        // The one holds its file longer: the other's save would end within its hold.
        Writer first(folder.path(), "Writer A", "2");
        Writer second(folder.path(), "Writer B", "8");
        for (int i = 0; i < kLoops; ++i) {
            ASSERT_TRUE(first.isAt(i));
            ASSERT_TRUE(second.isAt(i));
            first.go();
            second.go();
        }
        std::map<std::string, std::string> askedBy;
        int asked = 0;
        for (Writer* writer : { &first, &second }) {
            std::vector<std::string> titles;
            int saved = -1;
            ASSERT_TRUE(writer->finish(titles, saved)) << writer->author();
            EXPECT_EQ(saved, kLoops) << writer->author() << " saved every file";
            for (const std::string& title : titles) {
                askedBy[title] = writer->author();
                ++asked;
            }
        }
        EXPECT_EQ(asked, kLoops) << "one question for each file, asked by the copy that came second";
        for (int i = 0; i < kLoops; ++i) {
            const std::string name = loopName(i);
            SCOPED_TRACE(name);
            const ReadBack read = readBack(folder / (name + ".aif"));
            EXPECT_EQ(read.fault, "");
            EXPECT_TRUE(read.samples == audio) << "the loop's audio, whole";
            const std::string question = "\u201c" + name + "\u201d was changed by another program since you opened it";
            ASSERT_EQ(askedBy.count(question), 1u) << "the copy that saved second asked";
            EXPECT_EQ(read.author, askedBy[question]) << "the tags of the copy that saved last, having asked";
        }
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left.size(), std::size_t(kLoops)) << "nothing beside the loops";
        if (HasFailure())
            break;
    }
}

} // namespace
