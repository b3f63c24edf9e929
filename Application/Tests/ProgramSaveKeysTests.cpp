// Every way of saving in the real program, on a virtual X server under a window manager, with
// real keys and clicks sent through xdotool: Ctrl+S and the Save button, Save All with and without
// "Apply to all" on the conversion question, each answer to that question, the Save As panel, and
// the questions and alerts of saves that cannot be done. After each, keys typed without touching
// the mouse land in the author field and Ctrl+S saves them. Then Ctrl+S after each kind of edit
// that enables Save, and nothing from it while Save is disabled. Files are read back with
// libsndfile and with the program's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "Application/Tests/TaggingFixtures.h"
#include "Plinthe/Formats/ByteOrder.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Formats/CChunkWalker.h"
#include "Plinthe/IO/CFileByteSource.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

// Window-relative places in the window's first size (980 × 640).
constexpr int kAuthorField[] = { 520, 292 };
constexpr int kCopyrightField[] = { 520, 321 };
constexpr int kFirstFileRow[] = { 100, 72 };
constexpr int kRowHeight = 20;
constexpr int kSaveButton[] = { 46, 621 };
constexpr int kSaveAllButton[] = { 132, 621 };
constexpr int kFileMenu[] = { 168, 10 };
constexpr int kSaveAsItem[] = { 215, 103 };
// Places in the conversion question, from its bottom-left and bottom-right corners: its buttons
// are laid out from the right, its check box sits above them on the left.
constexpr int kApplyToAllFromBottom = 58;
constexpr int kApplyToAllX = 100;
constexpr int kButtonsFromBottom = 22;
constexpr int kSwitchFromRight = 318;
constexpr int kKeepFromRight = 171;

bool waitFor(const std::function<bool()>& condition, int milliseconds = uitest::kPatienceMilliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// What a file on disk holds, read by libsndfile and by the program's reader.
struct OnDisk {
    std::string error;
    std::vector<std::int16_t> samples;
    std::string artist; // libsndfile's reading of the author
    std::string author;
    std::string copyright;
    int division = -1;
    std::size_t comm = 0;
    std::size_t ssnd = 0;
};

OnDisk readBack(const fs::path& path)
{
    OnDisk disk;
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        disk.error = sf_strerror(nullptr);
        return disk;
    }
    disk.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, disk.samples.data(), info.frames);
    const char* artist = sf_get_string(file, SF_STR_ARTIST);
    disk.artist = artist ? artist : "";
    sf_close(file);
    try {
        loop::CFileByteSource bytes(path);
        loop::CChunkWalker walker(bytes);
        disk.comm = walker.countChunks(loop::byteorder::fourCC("COMM"));
        disk.ssnd = walker.countChunks(loop::byteorder::fourCC("SSND"));
        loop::IFileParserRef parser = new loop::CAIFFileParser(path);
        parser->parse(loop::IFileParser::kParseAll);
        loop::IFileParser::FileInformation information;
        parser->getFileInformation(information);
        disk.author = information.mAuthor;
        disk.copyright = information.mCopyright;
        disk.division = parser->getForceDivisionsAt();
    } catch (const std::exception& exception) {
        disk.error = exception.what();
    }
    return disk;
}

// The file is whole (its audio the loop's own, one COMM and one SSND) and carries that author.
void expectSaved(const fs::path& path, const std::string& author)
{
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(fs::exists(path));
    const OnDisk disk = readBack(path);
    EXPECT_EQ(disk.error, "");
    EXPECT_EQ(disk.samples, tagtest::clicks());
    EXPECT_EQ(disk.comm, 1u);
    EXPECT_EQ(disk.ssnd, 1u);
    EXPECT_EQ(disk.author, author);
    EXPECT_EQ(disk.artist, author);
}

// Which file stands at a path: a save puts a new file in its place.
std::pair<ino_t, std::int64_t> identity(const fs::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return { 0, 0 };
    return { status.st_ino, std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec };
}

// The program under test, started on the files given, and the keys and clicks a user sends it.
// Keys go wherever the keyboard is, as a user's do: the test never moves it to a window itself.
class Program {
public:
    Program(const QProcessEnvironment& environment, const std::vector<fs::path>& files)
        : m_environment(environment)
    {
        QStringList arguments;
        for (const fs::path& file : files)
            arguments << QString::fromStdString(file.string());
        m_process.setProcessEnvironment(environment);
        // What it says goes to a file: a pipe nobody reads while the test waits fills, and holds the
        // program at its next line.
        m_process.setStandardErrorFile(QString::fromStdString((m_said.path() / "stderr.txt").string()));
        m_process.start(QStringLiteral(TAGGING_PROGRAM), arguments);
        if (!m_process.waitForStarted(uitest::kPatienceMilliseconds))
            return;
        m_window = xdotool({ "search", "--sync", "--onlyvisible", "--pid", QString::number(m_process.processId()),
                               "--name", "^Tessaryn Loop Utility" })
                       .split('\n')
                       .value(0);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool isUp() const { return !m_window.isEmpty(); }
    QString errors() const
    {
        QFile said(QString::fromStdString((m_said.path() / "stderr.txt").string()));
        return said.open(QIODevice::ReadOnly) ? QString::fromUtf8(said.readAll()) : QString();
    }

    QString xdotool(const QStringList& arguments, bool mustSucceed = true)
    {
        return uitest::runXdotool(m_environment, arguments, mustSucceed);
    }
    void keys(const QStringList& keys) { xdotool(QStringList { "key", "--clearmodifiers" } + keys); }
    void type(const QString& text) { xdotool({ "type", "--delay", "10", text }); }
    void click(const QString& window, int x, int y)
    {
        xdotool({ "mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1" });
    }
    void click(const int (&at)[2]) { click(m_window, at[0], at[1]); }

    bool isEdited() { return xdotool({ "getwindowname", m_window }, false).endsWith('*'); }
    // The program's windows on the screen besides its main window: questions, panels, sheets.
    QStringList others()
    {
        QStringList windows
            = xdotool({ "search", "--onlyvisible", "--pid", QString::number(m_process.processId()) }, false)
                  .split('\n', Qt::SkipEmptyParts);
        windows.removeAll(m_window);
        return windows;
    }
    // The next question, panel or alert, once it is up: the window made last since the last one, the
    // progress sheet of a save aside. The sheet comes and goes by itself (for a moment after a question
    // is answered, or beside one in a save of several files); it is the one untitled window that can be
    // resized (a question keeps its size, a panel has a title).
    QString awaitQuestion()
    {
        QString question;
        waitFor([&] {
            QStringList windows = others();
            std::sort(windows.begin(), windows.end(),
                [](const QString& a, const QString& b) { return a.toULongLong() < b.toULongLong(); });
            question.clear();
            for (const QString& window : windows)
                if (window.toULongLong() > m_lastQuestion && !isProgressSheet(window))
                    question = window;
            return !question.isEmpty();
        });
        m_lastQuestion = question.toULongLong();
        return question;
    }
    bool isProgressSheet(const QString& window)
    {
        if (xdotool({ "getwindowname", window }, false) != QLatin1String("Tessaryn Loop Utility"))
            return false;
        QProcess hints;
        hints.setProcessEnvironment(m_environment);
        hints.start(QStringLiteral("xprop"), { "-id", window, "WM_NORMAL_HINTS" });
        if (!hints.waitForFinished(uitest::kPatienceMilliseconds))
            hints.kill();
        const QString said = QString::fromUtf8(hints.readAllStandardOutput());
        const QRegularExpression least(QStringLiteral("minimum size: (\\d+) by (\\d+)")),
            most(QStringLiteral("maximum size: (\\d+) by (\\d+)"));
        const QRegularExpressionMatch smallest = least.match(said), largest = most.match(said);
        return !(smallest.hasMatch() && largest.hasMatch() && smallest.captured(1) == largest.captured(1)
            && smallest.captured(2) == largest.captured(2));
    }
    // The question awaitQuestion found last.
    QString lastQuestion() const { return QString::number(m_lastQuestion); }
    // Answers it with those keys, which go to it as the window manager gave it the keyboard.
    void answerQuestion(const QStringList& answer)
    {
        const QString question = awaitQuestion();
        ASSERT_FALSE(question.isEmpty()) << "a question";
        keys(answer);
        ASSERT_TRUE(waitFor([&] { return !others().contains(question); })) << "the question answered";
    }
    bool awaitNoOther()
    {
        return waitFor([&] { return others().isEmpty(); });
    }
    // The titles of the windows shown over the main one, for a failure's message.
    std::string otherTitles()
    {
        std::string titles;
        for (const QString& window : others())
            titles += " \"" + xdotool({ "getwindowname", window }, false).trimmed().toStdString() + "\"";
        return titles.empty() ? " none" : titles;
    }
    // Once the window holds no edit and shows nothing over it, the save is done.
    bool awaitSaved()
    {
        return waitFor([&] { return !isEdited() && others().isEmpty(); });
    }
    std::pair<int, int> sizeOf(const QString& window)
    {
        int width = 0, height = 0;
        for (const QString& line : xdotool({ "getwindowgeometry", "--shell", window }).split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        return { width, height };
    }
    void clickFromBottomLeft(const QString& window, int x, int fromBottom)
    {
        click(window, x, sizeOf(window).second - fromBottom);
    }
    void clickFromBottomRight(const QString& window, int fromRight, int fromBottom)
    {
        const auto [width, height] = sizeOf(window);
        click(window, width - fromRight, height - fromBottom);
    }
    // The window's contents as the X server holds them (through xwd), or a null image.
    QImage windowImage()
    {
        QProcess dump;
        dump.setProcessEnvironment(m_environment);
        dump.start(QStringLiteral("xwd"), { "-silent", "-id", m_window });
        if (!dump.waitForFinished(uitest::kPatienceMilliseconds))
            dump.kill();
        const QByteArray bytes = dump.readAllStandardOutput();
        // The header's 25 numbers, big-endian; the pixels follow it and the colour map.
        const auto number = [&](int index) {
            const auto* at = reinterpret_cast<const uchar*>(bytes.constData()) + 4 * index;
            return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | quint32(at[3]);
        };
        if (bytes.size() < 100)
            return {};
        const quint32 headerSize = number(0), width = number(4), height = number(5), byteOrder = number(7),
                      bitsPerPixel = number(11), bytesPerLine = number(12), colours = number(19);
        const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
        if (bitsPerPixel != 32 || byteOrder != 0 || offset + qint64(bytesPerLine) * height > bytes.size())
            return {};
        return QImage(reinterpret_cast<const uchar*>(bytes.constData() + offset), int(width), int(height),
            int(bytesPerLine), QImage::Format_RGB32)
            .copy();
    }
    // The rows of the list highlighted, as the screen shows them. The list fills and selects in the
    // background after the window shows.
    std::vector<bool> selectedRows(int files)
    {
        const QImage image = windowImage();
        std::vector<bool> rows(std::size_t(files), false);
        for (int row = 0; row < files && !image.isNull(); ++row) {
            const QRgb pixel = image.pixel(kFirstFileRow[0], kFirstFileRow[1] + row * kRowHeight);
            rows[std::size_t(row)] = qBlue(pixel) > 150 && qRed(pixel) < 120;
        }
        return rows;
    }
    // Waits for the files to be listed (one of them selected).
    bool awaitListed(int files)
    {
        return waitFor([&] {
            const std::vector<bool> rows = selectedRows(files);
            return std::find(rows.begin(), rows.end(), true) != rows.end();
        });
    }
    // Selects the first file alone, or every file, with a click and Ctrl+A.
    bool selectFirst(int files)
    {
        click(kFirstFileRow);
        return waitFor([&] {
            const std::vector<bool> rows = selectedRows(files);
            return std::count(rows.begin(), rows.end(), true) == 1 && rows.front();
        });
    }
    bool selectAll(int files)
    {
        click(kFirstFileRow);
        keys({ "ctrl+a" });
        return waitFor([&] {
            const std::vector<bool> rows = selectedRows(files);
            return std::count(rows.begin(), rows.end(), true) == files;
        });
    }

    void screenshot(const QString& name)
    {
        QProcess grab;
        grab.setProcessEnvironment(m_environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x800", "-i",
                m_environment.value(QStringLiteral("DISPLAY")), "-frames:v", "1",
                uitest::screenshotFolder() + "/" + name });
        if (!grab.waitForFinished(uitest::kPatienceMilliseconds))
            grab.kill();
    }

    // The author field edited as a user does: click it, select its text, type, Return.
    void setAuthor(const QString& author)
    {
        click(kAuthorField);
        typeAuthor(author);
    }
    // Typing into the field that has the keyboard (the author field here), without a click.
    void typeAuthor(const QString& author, bool commit = true)
    {
        keys({ "ctrl+a" });
        type(author);
        if (commit)
            keys({ "Return" });
    }

    // Ctrl+Q with nothing left unsaved: the program ends by itself, cleanly.
    void quit()
    {
        keys({ "ctrl+q" });
        EXPECT_TRUE(
            m_process.waitForFinished(uitest::kPatienceMilliseconds) || m_process.state() == QProcess::NotRunning)
            << "Ctrl+Q quits";
        const std::string stderrText = errors().toStdString();
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << stderrText;
        EXPECT_EQ(m_process.exitCode(), 0) << stderrText;
        EXPECT_EQ(stderrText.find("ERROR: AddressSanitizer"), std::string::npos) << stderrText;
    }

private:
    QProcessEnvironment m_environment;
    testsupport::TemporaryDirectory m_said;
    QProcess m_process;
    QString m_window;
    qulonglong m_lastQuestion = 0;
};

// A virtual screen with a window manager, which moves the keyboard between windows as a desktop does.
class ProgramSaveKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = uitest::XvfbServer::missingTools(); !missing.empty())
            GTEST_SKIP() << missing;
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "no window manager to move the keyboard between windows";
        m_server = std::make_unique<uitest::XvfbServer>();
        ASSERT_TRUE(m_server->isRunning()) << m_server->error();
        m_environment = m_server->programEnvironment(m_settings.path());
        m_environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
        ASSERT_TRUE(uitest::startWindowManager(m_windowManager, m_environment));
    }
    void TearDown() override
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }

    testsupport::TemporaryDirectory m_settings;
    std::unique_ptr<uitest::XvfbServer> m_server;
    QProcessEnvironment m_environment;
    QProcess m_windowManager;
};

struct SavePath {
    const char* name;
    // Names of the loops made in a fresh folder: ".wav" ones are WAV files, "plain.aif" an AIFF file
    // as other programs write them (with a chunk of theirs), other ".aif" ones tagged AIFF files.
    std::vector<std::string> files;
    // The save, through its questions, panels and alerts.
    std::function<void(Program&, const fs::path& folder)> save;
    // Files holding the first author once the save is over; files or folders that must not be there.
    std::vector<std::string> saved = {};
    std::vector<std::string> absent = {};
    // Whether the save leaves the edit unsaved (cancelled or failed).
    bool stillEdited = false;
    // Done to the files once they are listed and edited, before the save; after the save, before
    // the keys that follow it.
    std::function<void(const fs::path& folder)> before = {};
    std::function<void(const fs::path& folder)> after = {};
    // The files Ctrl+S then writes the second author to (those saved first when none); whether it
    // asks the conversion question again (the WAV file is still the one edited).
    std::vector<std::string> resaved = {};
    bool asksAgain = false;
};

constexpr const char* kFull = "full";

// A tmpfs at the folder's "full" with room for a loop but not for the copy that saving it writes
// (a filler takes the rest); false where none can be mounted.
bool mountFullDisk(const fs::path& folder)
{
    const fs::path at = folder / kFull;
    fs::create_directory(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=400k") != 0)
        return false;
    std::ofstream(at / "filler", std::ios::binary) << std::string(160 * 1024, 'x');
    return true;
}

void typePath(Program& program, const fs::path& path)
{
    // The panel's name field has the keyboard; a whole path goes there. The panel is gone before
    // anything else is answered: while it shows, its name field's completions may pop up over it
    // and be taken for the next question.
    const QString panel = program.lastQuestion();
    program.type(QString::fromStdString(path.string()));
    program.keys({ "Return" });
    EXPECT_TRUE(waitFor([&] { return !program.others().contains(panel); })) << "the panel closes";
}

std::string contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ProgramSaveKeys, KeysReachTheFieldAfterEverySavePath)
{
    const std::string converted = "Converted to AIFF/";
    const std::vector<SavePath> paths = {
        // The keys typed after the Save button's save are saved by Ctrl+S; those typed after that
        // by the Ctrl+S that every path ends with.
        { .name = "the Save button, then Ctrl+S",
            .files = { "a.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.click(kSaveButton);
                    ASSERT_TRUE(p.awaitSaved());
                    expectSaved(folder / "a.aif", "Ann");
                    p.typeAuthor("Amy");
                    ASSERT_TRUE(waitFor([&] { return p.isEdited(); })) << "the keys reach the author field";
                    p.keys({ "ctrl+s" });
                    ASSERT_TRUE(p.awaitSaved());
                    expectSaved(folder / "a.aif", "Amy");
                },
            .resaved = { "a.aif" } },
        { .name = "Ctrl+Alt+S, Apply to all ticked and Edit the AIFF File clicked",
            .files = { "a.wav", "b.wav", "c.wav" },
            .save =
                [](Program& p, const fs::path&) {
                    p.keys({ "ctrl+alt+s" });
                    const QString question = p.awaitQuestion();
                    ASSERT_FALSE(question.isEmpty()) << "the conversion question";
                    p.clickFromBottomLeft(question, kApplyToAllX, kApplyToAllFromBottom);
                    p.clickFromBottomRight(question, kSwitchFromRight, kButtonsFromBottom);
                },
            .saved = { converted + "a.aiff", converted + "b.aiff", converted + "c.aiff" } },
        { .name = "the Save All button, each question answered with Return",
            .files = { "a.wav", "b.wav" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.click(kSaveAllButton);
                    // The progress sheet may come up with the second question, which of the two has
                    // the keyboard cannot be told from outside: Return goes again until the file
                    // is written (it does nothing on the sheet, or in the field before a question).
                    for (const char* name : { "a.aiff", "b.aiff" }) {
                        const fs::path written = folder / "Converted to AIFF" / name;
                        ASSERT_TRUE(waitFor([&] {
                            p.keys({ "Return" });
                            return waitFor([&] { return fs::exists(written); }, 1500);
                        })) << name;
                    }
                },
            .saved = { converted + "a.aiff", converted + "b.aiff" } },
        { .name = "the conversion question cancelled with Escape, then Keep the WAV File clicked",
            .files = { "a.wav" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Escape" });
                    EXPECT_TRUE(p.isEdited());
                    EXPECT_FALSE(fs::exists(folder / "Converted to AIFF")) << "a cancelled save writes nothing";
                    p.keys({ "ctrl+s" });
                    const QString question = p.awaitQuestion();
                    ASSERT_FALSE(question.isEmpty()) << "the conversion question again";
                    p.clickFromBottomRight(question, kKeepFromRight, kButtonsFromBottom);
                },
            .saved = { converted + "a.aiff" },
            .asksAgain = true },
        { .name = "the Save As panel closed with Escape, then chosen from the File menu with the mouse",
            .files = { "a.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+shift+s" });
                    p.answerQuestion({ "Escape" });
                    EXPECT_TRUE(p.isEdited());
                    p.click(kFileMenu);
                    p.click(kSaveAsItem);
                    ASSERT_FALSE(p.awaitQuestion().isEmpty()) << "the panel again";
                    typePath(p, folder / "Copy.aiff");
                },
            .saved = { "Copy.aiff" } },
        { .name = "a folder gone: Save As\u2026 and the save panel",
            .files = { "gone/a.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Return" });
                    ASSERT_FALSE(p.awaitQuestion().isEmpty()) << "the panel";
                    typePath(p, folder / "Moved.aiff");
                },
            .saved = { "Moved.aiff" },
            .before = [](const fs::path& folder) { fs::remove_all(folder / "gone"); } },
        // Save As of a file deleted while open, whose chunks of other programs can no longer be
        // read: the alert's way out (put it back and save again) works, and Ctrl+S after it.
        { .name = "Save As of a deleted file: the alert, the file put back",
            .files = { "plain.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+shift+s" });
                    ASSERT_FALSE(p.awaitQuestion().isEmpty()) << "the panel";
                    typePath(p, folder / "Copy.aiff");
                    p.answerQuestion({ "Return" });
                },
            .absent = { "Copy.aiff" },
            .stillEdited = true,
            .before = [](const fs::path& folder) { fs::rename(folder / "plain.aif", folder / "kept"); },
            .after = [](const fs::path& folder) { fs::rename(folder / "kept", folder / "plain.aif"); },
            .resaved = { "plain.aif" } },
        // Another program rewrote the file's tags (through a new file, as taggers save): Ctrl+S asks,
        // Escape writes nothing, Return (Save Anyway) writes the window's tags.
        { .name = "tags rewritten by another program: Escape, then Save Anyway",
            .files = { "a.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Escape" });
                    EXPECT_TRUE(p.isEdited());
                    EXPECT_EQ(readBack(folder / "a.aif").author, "Theirs") << "Escape writes nothing";
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Return" });
                },
            .saved = { "a.aif" },
            .before =
                [](const fs::path& folder) {
                    tagtest::Tags theirs;
                    theirs.information.mAuthor = "Theirs";
                    theirs.information.mCopyright = "(c) Them";
                    theirs.key = 57;
                    theirs.beats = 8;
                    tagtest::writeAIFF(folder / "tagged.aif", theirs);
                    fs::rename(folder / "tagged.aif", folder / "a.aif");
                } },
        // The file moved away and another loop put at its name: nothing is written onto that loop,
        // the alert says so; with the file put back, Ctrl+S saves it.
        { .name = "another loop put at its name: the alert, the file put back",
            .files = { "a.aif" },
            .save =
                [](Program& p, const fs::path& folder) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Return" });
                    EXPECT_EQ(readBack(folder / "a.aif").author, "Other loop") << "the other loop is left alone";
                },
            .stillEdited = true,
            .before =
                [](const fs::path& folder) {
                    fs::create_directory(folder / "sub");
                    fs::rename(folder / "a.aif", folder / "sub" / "a.aif");
                    tagtest::Tags other;
                    other.information.mAuthor = "Other loop";
                    other.samples = tagtest::sine(330.0);
                    tagtest::writeAIFF(folder / "a.aif", other);
                },
            .after = [](const fs::path& folder) { fs::rename(folder / "sub" / "a.aif", folder / "a.aif"); },
            .resaved = { "a.aif" } },
        // A loop replaced by a text file: the one alert that its audio cannot be read, no question
        // before it; with the loop back, Ctrl+S saves it.
        { .name = "a loop replaced by a text file: the one alert, the loop put back",
            .files = { "a.aif" },
            .save =
                [](Program& p, const fs::path&) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Return" });
                },
            .stillEdited = true,
            .before =
                [](const fs::path& folder) {
                    fs::rename(folder / "a.aif", folder / "kept");
                    std::ofstream(folder / "a.aif") << "notes, not a loop\n";
                },
            .after = [](const fs::path& folder) { fs::rename(folder / "kept", folder / "a.aif"); },
            .resaved = { "a.aif" } },
        { .name = "no space left: the alert, space made",
            .files = { "full/a.aif" },
            .save =
                [](Program& p, const fs::path&) {
                    p.keys({ "ctrl+s" });
                    p.answerQuestion({ "Return" });
                },
            .stillEdited = true,
            .after = [](const fs::path& folder) { fs::remove(folder / kFull / "filler"); },
            .resaved = { "full/a.aif" } },
    };

    for (const SavePath& path : paths) {
        SCOPED_TRACE(path.name);
        testsupport::TemporaryDirectory folder;
        struct Unmount {
            fs::path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount { folder / kFull };
        if (path.files.front().starts_with(kFull) && !mountFullDisk(folder.path())) {
            std::printf("Skipped \"%s\": a small tmpfs cannot be mounted here\n", path.name);
            continue;
        }
        std::vector<fs::path> files;
        std::map<fs::path, std::string> originals;
        for (const std::string& name : path.files) {
            files.push_back(folder / name);
            fs::create_directories(files.back().parent_path());
            if (files.back().extension() == ".wav")
                tagtest::writeWAV(files.back());
            else if (name == "plain.aif")
                tagtest::writePlainAIFF(files.back(), tagtest::clicks());
            else
                tagtest::writeAIFF(files.back(), tagtest::Tags {});
            originals[files.back()] = contents(files.back());
        }
        Program program(m_environment, files);
        ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
        // Every file selected, and the author typed for them all.
        ASSERT_TRUE(program.awaitListed(int(files.size()))) << "the files listed";
        if (files.size() > 1) {
            ASSERT_TRUE(program.selectAll(int(files.size())));
        }
        program.setAuthor("Ann");
        ASSERT_TRUE(waitFor([&] { return program.isEdited(); })) << "the edit shows";
        if (path.before)
            path.before(folder.path());

        path.save(program, folder.path());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(program.awaitNoOther())
            << "every question, panel and sheet gone; still shown:" << program.otherTitles()
            << (program.screenshot("tagging-save-keys-left-over.png"), "") << "\nthe program said:\n"
            << program.errors().toStdString();
        if (!path.stillEdited) {
            ASSERT_TRUE(program.awaitSaved()) << "saved";
        } else {
            EXPECT_TRUE(program.isEdited()) << "a save that failed leaves the edit to save again";
        }
        for (const std::string& name : path.saved)
            expectSaved(folder / name, "Ann");
        for (const std::string& name : path.absent)
            EXPECT_FALSE(fs::exists(folder / name)) << name;
        for (const fs::path& file : files) {
            if (file.extension() == ".wav") {
                EXPECT_EQ(contents(file), originals[file]) << "a WAV file is never written over";
            }
        }
        if (path.after)
            path.after(folder.path());

        // No click: the keys go where the keyboard was left.
        program.typeAuthor("Bea");
        if (!path.stillEdited) {
            ASSERT_TRUE(waitFor([&] { return program.isEdited(); }))
                << "the keys typed after the save reach the author field"
                << (program.screenshot("tagging-save-keys-lost.png"), "");
        }
        program.keys({ "ctrl+s" });
        if (path.asksAgain)
            program.answerQuestion({ "Return" });
        ASSERT_TRUE(program.awaitSaved()) << "Ctrl+S saves what was typed";
        for (const std::string& name : path.resaved.empty() ? path.saved : path.resaved)
            expectSaved(folder / name, "Bea");
        for (const fs::path& file : files) {
            if (file.extension() == ".wav") {
                EXPECT_EQ(contents(file), originals[file]) << "a WAV file is never written over";
            }
        }
        program.quit();
    }
}

// The close question's Save All (Ctrl+W) and Quit's (Ctrl+Q) ask about a file another program
// changed or moved as Ctrl+S does: Escape there keeps the window and the edit, and writes nothing;
// the answers that save write the window's tags where the user says, and then the program goes.
TEST_F(ProgramSaveKeys, TheCloseAndQuitQuestionsAskAboutAFileChangedOnDisk)
{
    for (const bool moved : { false, true }) {
        SCOPED_TRACE(moved ? "moved away" : "tags rewritten by another program");
        testsupport::TemporaryDirectory folder;
        const fs::path a = folder / "a.aif";
        tagtest::writeAIFF(a, tagtest::Tags {});
        Program program(m_environment, { a });
        ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
        ASSERT_TRUE(program.awaitListed(1)) << "the file listed";
        program.setAuthor("Ann");
        ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
        if (moved) {
            fs::create_directory(folder / "sub");
            fs::rename(a, folder / "sub" / "a.aif");
        } else {
            tagtest::Tags theirs;
            theirs.information.mAuthor = "Theirs";
            tagtest::writeAIFF(folder / "tagged.aif", theirs);
            fs::rename(folder / "tagged.aif", a);
        }
        const std::string before = contents(a);
        // Ctrl+W, Save All (Return), then Escape to the question about the file.
        program.keys({ "ctrl+w" });
        program.answerQuestion({ "Return" });
        program.answerQuestion({ "Escape" });
        ASSERT_TRUE(program.awaitNoOther()) << program.otherTitles();
        EXPECT_TRUE(program.isEdited()) << "the window stays with its edit";
        EXPECT_EQ(contents(a), before) << "nothing written";
        // Ctrl+Q, Save All, and the answer that saves: Save Anyway, or Save As... and a place.
        program.keys({ "ctrl+q" });
        program.answerQuestion({ "Return" });
        program.answerQuestion({ "Return" });
        const fs::path saved = moved ? folder / "Chosen.aiff" : a;
        if (moved) {
            ASSERT_FALSE(program.awaitQuestion().isEmpty()) << "the save panel";
            typePath(program, saved);
        }
        program.quit();
        expectSaved(saved, "Ann");
        if (moved) {
            EXPECT_FALSE(fs::exists(a)) << "no second copy where it was";
            EXPECT_EQ(readBack(folder / "sub" / "a.aif").author, "") << "the moved file left alone";
        }
    }
}

// Ctrl+Z after another program moved the saved file away: Save keeps the edit to save (the row is
// marked missing), and Ctrl+S and Ctrl+Alt+S ask where it goes instead of doing nothing or writing a
// second copy where it was.
TEST_F(ProgramSaveKeys, AnUndoAfterTheSavedFileMovedAwayAsksBeforeItSaves)
{
    testsupport::TemporaryDirectory folder;
    const fs::path a = folder / "a1.aif";
    tagtest::writeAIFF(a, tagtest::Tags {});
    Program program(m_environment, { a });
    ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
    ASSERT_TRUE(program.awaitListed(1)) << "the file listed";
    program.setAuthor("M1");
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(program.awaitSaved());
    expectSaved(a, "M1");
    fs::create_directory(folder / "sub");
    fs::rename(a, folder / "sub" / "a1.aif");
    program.keys({ "Escape", "ctrl+z" });
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); })) << "the undo reached the file";
    for (const char* key : { "ctrl+s", "ctrl+alt+s" }) {
        SCOPED_TRACE(key);
        program.keys({ key });
        program.answerQuestion({ "Escape" });
        ASSERT_TRUE(program.awaitNoOther()) << program.otherTitles();
        EXPECT_TRUE(program.isEdited());
        EXPECT_FALSE(fs::exists(a)) << "no second copy where it was";
    }
    program.keys({ "ctrl+s" });
    program.answerQuestion({ "Return" });
    ASSERT_FALSE(program.awaitQuestion().isEmpty()) << "the save panel";
    typePath(program, folder / "Undone.aiff");
    ASSERT_TRUE(program.awaitSaved());
    expectSaved(folder / "Undone.aiff", "");
    expectSaved(folder / "sub" / "a1.aif", "M1");
    program.quit();
}

// Many damaged files on the command line: one alert names them all and Return dismisses it; the
// list then has the keyboard, and Down chooses the next file.
TEST_F(ProgramSaveKeys, ManyDamagedFilesOpenedAtOnceAreToldOnceAndTheListHasTheKeys)
{
    testsupport::TemporaryDirectory folder;
    std::vector<fs::path> files;
    for (int i = 0; i < 41; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "damaged %02d.aif", i);
        files.push_back(folder / name);
        if (i % 2 == 0) {
            std::ofstream(files.back()) << "notes, not a loop";
        } else {
            tagtest::writeAIFF(files.back(), tagtest::Tags {});
            fs::resize_file(files.back(), fs::file_size(files.back()) / 2);
        }
    }
    Program program(m_environment, files);
    ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
    // The alert, once the files are read: the one window over the main one, the sheet that counts
    // the files (titled with what it does) gone.
    ASSERT_TRUE(waitFor([&] {
        const QStringList others = program.others();
        return others.size() == 1
            && program.xdotool({ "getwindowname", others.front() }, false).trimmed() == "Tessaryn Loop Utility"
            && !program.isProgressSheet(others.front());
    })) << program.otherTitles();
    program.keys({ "Return" });
    ASSERT_TRUE(program.awaitNoOther()) << "one alert, which Return dismissed; still shown:" << program.otherTitles()
                                        << (program.screenshot("tagging-opened-alerts.png"), "");
    // The twenty damaged loops that opened, all selected; Down leaves the second alone selected.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<bool> rows = program.selectedRows(20);
        return std::count(rows.begin(), rows.end(), true) == 20;
    }));
    program.keys({ "Down" });
    EXPECT_TRUE(waitFor([&] {
        const std::vector<bool> rows = program.selectedRows(20);
        return std::count(rows.begin(), rows.end(), true) == 1;
    })) << "the arrow keys reach the list"
        << (program.screenshot("tagging-opened-keys.png"), "");
    EXPECT_TRUE(program.others().isEmpty()) << program.otherTitles();
    program.quit();
}

// Ctrl+S after each kind of change that enables Save writes the change; while Save is disabled
// Ctrl+S writes nothing (the file in place stays the same file).
TEST_F(ProgramSaveKeys, CtrlSSavesExactlyWhenSaveIsEnabled)
{
    testsupport::TemporaryDirectory folder;
    const fs::path a = folder / "a.aif", b = folder / "b.aif";
    tagtest::writeAIFF(a, tagtest::Tags {});
    tagtest::writeAIFF(b, tagtest::Tags {});
    Program program(m_environment, { a, b });
    ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
    ASSERT_TRUE(program.awaitListed(2)) << "the files listed";
    ASSERT_TRUE(program.selectFirst(2));
    const auto saved
        = [&](const fs::path& path, const std::string& author, int division, const std::string& copyright = {}) {
              return waitFor([&] {
                  const OnDisk disk = readBack(path);
                  return !program.isEdited() && disk.author == author && disk.division == division
                      && disk.copyright == copyright;
              });
          };
    auto untouchedA = identity(a);
    const auto untouchedB = identity(b);

    // Nothing edited: Ctrl+S writes nothing. The edit that follows shows once the key before it is
    // handled.
    program.keys({ "ctrl+s" });
    program.setAuthor("One");
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
    EXPECT_EQ(identity(a), untouchedA) << "Ctrl+S with nothing to save";
    // A tag edit taken with Return.
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved(a, "One", 0)) << "a tag edit";

    // Saved: Ctrl+S writes nothing again. A transient edit: the next division, away from the field.
    untouchedA = identity(a);
    program.keys({ "ctrl+s", "Escape", "bracketright" });
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
    EXPECT_EQ(identity(a), untouchedA) << "Ctrl+S after a save";
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved(a, "One", 4)) << "a transient edit";

    // Undo past the save.
    program.keys({ "ctrl+z" });
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved(a, "One", 0)) << "an undo past a save";

    // Text typed and not taken with Return.
    program.click(kAuthorField);
    program.typeAuthor("Two", false);
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved(a, "Two", 0)) << "text still being typed";

    // An edit of both files at once, of the tag they share (their authors differ now).
    untouchedA = identity(a);
    program.keys({ "ctrl+s", "Escape", "ctrl+a" });
    ASSERT_TRUE(waitFor([&] { return program.selectedRows(2) == std::vector<bool> { true, true }; }));
    program.click(kCopyrightField);
    program.typeAuthor("Both");
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
    EXPECT_EQ(identity(a), untouchedA) << "Ctrl+S after a save";
    EXPECT_EQ(identity(b), untouchedB);
    program.keys({ "ctrl+s" });
    EXPECT_TRUE(saved(a, "Two", 0, "Both")) << "a batch edit";
    EXPECT_TRUE(saved(b, "", 0, "Both")) << "a batch edit";

    untouchedA = identity(a);
    const auto savedB = identity(b);
    program.keys({ "ctrl+s" });
    program.quit();
    EXPECT_EQ(identity(a), untouchedA) << "Ctrl+S after a save";
    EXPECT_EQ(identity(b), savedB);
    expectSaved(a, "Two");
    expectSaved(b, "");
}

// Ctrl+Z and Ctrl+Shift+Z reach past a save that converted a WAV file into the AIFF file the
// window goes on editing: the edit is taken back and done again on the new file, which the next
// Ctrl+S writes in its place.
TEST_F(ProgramSaveKeys, UndoAndRedoKeysReachPastAConversion)
{
    testsupport::TemporaryDirectory folder;
    const fs::path wav = folder / "w.wav";
    tagtest::writeWAV(wav);
    const fs::path aiff = folder / "Converted to AIFF" / "w.aiff";
    Program program(m_environment, { wav });
    ASSERT_TRUE(program.isUp()) << program.errors().toStdString();
    ASSERT_TRUE(program.awaitListed(1)) << "the file listed";
    ASSERT_TRUE(program.selectFirst(1));
    const auto saved = [&](const std::string& author) {
        return waitFor([&] { return !program.isEdited() && readBack(aiff).author == author; });
    };
    program.setAuthor("One");
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); }));
    program.keys({ "ctrl+s" });
    // Return: "Edit the AIFF File".
    program.answerQuestion({ "Return" });
    ASSERT_TRUE(saved("One")) << "converted";

    program.keys({ "ctrl+z" });
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); })) << "the undo reached the new file";
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved("")) << "the undone edit saved in place, with no question";
    program.keys({ "ctrl+shift+z" });
    ASSERT_TRUE(waitFor([&] { return program.isEdited(); })) << "the redo too";
    program.keys({ "ctrl+s" });
    ASSERT_TRUE(saved("One"));
    EXPECT_TRUE(program.others().isEmpty()) << program.otherTitles();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "Converted to AIFF"), fs::directory_iterator()), 1)
        << "one file written, over and over";
    program.quit();
    expectSaved(aiff, "One");
}

} // namespace
