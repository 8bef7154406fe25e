// The tool on bad input and in hard places: malformed pictures refused in one line and nothing
// else, option values that are not numbers, outputs that would clash or overwrite a picture,
// FIFOs and devices as outputs, a full disk and a file-size limit, names that are not UTF-8, the
// memory limit, and outputs that are the same bytes whatever -j.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/pictures_bmp.h"
#include "support/pictures_scenes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TestPictures::Raster;

// The outcome of one RunTool call. Exit keeps its -1 when the pipes can't be made or the child is
// ended by a signal, so it can't be mistaken for the 0, 1 or 2 that the tests expect.
struct ToolRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Reads until the end of input, which on a pipe comes once the last write end is closed. Any error
// but EINTR ends the loop too, and what was read so far is returned, so a bad descriptor gives an
// empty string.
std::string Slurp(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// A file that is missing or can't be opened gives an empty string, the same as an empty file. Two
// missing files would thus compare equal, which is why callers first check the exit code or that
// the text is not empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool with standard output and error on pipes; fileSizeLimit, when positive, is the
// child's RLIMIT_FSIZE (with SIGXFSZ ignored, so that writes fail with EFBIG).
ToolRun RunTool(const std::vector<std::string>& arguments, long fileSizeLimit = 0) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    // The first argument is the tool's own path, as a program expects in argv[0].
    std::vector<std::string> all = {SKELETON_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of all, so that vector must not change from here on. The
    // list is built before the fork because the FIFO test has a second thread running, and a child
    // forked from a threaded process should not allocate memory.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        // Set in the child so that the test process keeps its own limits. An ignored signal and a
        // resource limit both survive execv. The limit applies to files and not to pipes, so the
        // tool can still report its error.
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(SKELETON_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed by now. Were one still open, Slurp would
    // wait for an end of input that can't come, even after the tool has exited.
    ToolRun run;
    // Both pipes are drained at the same time. Reading one after the other could hang: the tool
    // would block on a full error pipe while the parent still waited for the end of standard
    // output.
    std::thread errors([&] { run.Err = Slurp(err[0]); });
    run.Out = Slurp(out[0]);
    // The join comes before err[0] is closed and before run.Err is used, since the thread works on
    // both.
    errors.join();
    ::close(out[0]);
    ::close(err[0]);
    // The wait follows the reading, as a tool blocked on a full pipe would not exit while nobody
    // reads.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed execv shows up as 127 from the child's _exit; death by a signal becomes -1.
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Counts newline characters, so a message needs its closing newline to count as one line, and text
// after the last newline adds nothing.
int LineCount(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines;
}

// Overwrites four bytes in little-endian order, as BMP and ICO store numbers. The bytes from at to
// at + 3 must already exist. For example, 16000 (0x3E80) becomes 80 3E 00 00.
void Put32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes Bmp1(const Raster& raster) {
    return TestPictures::EncodeBmp1(TestPictures::MonochromePicture::FromRaster(
        raster, TestPictures::kWhite, TestPictures::kBlack, 1));
}

// An 8-bit RLE bitmap header of the size with data bytes after a two-colour palette.
Bytes Rle8(int width, int height, const Bytes& data) {
    // Starts from a one-bit header and patches the fields that differ: bits per pixel at byte 28
    // and the compression at byte 30, where 1 means 8-bit RLE. The data is appended unchecked, so
    // that callers can pass broken codes.
    Bytes out = TestPictures::EncodeBmp1Header(width, height);
    // The file size field at byte 2 counts the data that is appended further down, so the declared
    // size is right and the RLE codes are what a test gets wrong.
    Put32(out, 2, static_cast<std::uint32_t>(out.size() + data.size()));
    out[28] = 8;
    Put32(out, 30, 1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The picture as a PNG file written by Qt.
Bytes Png(const Raster& raster) {
    const Bytes bmp = Bmp1(raster);
    const QImage image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size())));
    QByteArray png;
    // The buffer writes straight into png, so the byte array must outlive it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT does not stop the test, so after a failed save the bytes returned may be empty.
    EXPECT_TRUE(image.save(&buffer, "png"));
    return Bytes(png.begin(), png.end());
}

// Where the chunk of the type starts (its length field), or 0.
std::size_t ChunkAt(const Bytes& png, const char* type) {
    // Starts after the 8-byte PNG signature, which leaves 0 free to mean "not found". It tries
    // every byte position and compares the four bytes after the length field; the first match
    // wins. The bound keeps those type bytes inside the data.
    for (std::size_t i = 8; i + 8 <= png.size(); ++i)
        if (std::equal(type, type + 4, png.begin() + static_cast<long>(i) + 4)) return i;
    return 0;
}

// An ICO file of the PNGs, each entry declaring its PNG's length and offset.
Bytes Ico(const std::vector<Bytes>& pngs) {
    // The header is a zero word, the type 1 for icons and the number of entries, each two bytes
    // long. Only the low byte of the number is filled in, so there can be at most 255 PNGs.
    Bytes out = {0, 0, 1, 0, static_cast<std::uint8_t>(pngs.size()), 0};
    // The images begin after the 6-byte header and one 16-byte entry for each PNG: with two PNGs
    // the first lies at byte 38.
    std::size_t offset = 6 + 16 * pngs.size();
    for (const Bytes& png : pngs) {
        // Width and height stay 0, which in an icon entry stands for 256, whatever the size of the
        // PNG.
        Bytes entry(16, 0);
        entry[4] = 1;   // planes
        entry[6] = 32;  // bits per pixel
        // The length goes to byte 8 of the entry and the offset to byte 12. The tests damage these
        // same fields, at 6 + 8 and 6 + 12 for the first entry.
        Put32(entry, 8, static_cast<std::uint32_t>(png.size()));
        Put32(entry, 12, static_cast<std::uint32_t>(offset));
        out.insert(out.end(), entry.begin(), entry.end());
        offset += png.size();
    }
    // The images must follow in the order of the entries, because the offsets were summed in that
    // order.
    for (const Bytes& png : pngs) out.insert(out.end(), png.begin(), png.end());
    return out;
}

// The big-endian counterpart of Put32, for ICNS lengths: the shifts are 24, 16, 8 and 0, so 302
// becomes 00 00 01 2E. The four bytes must exist.
void PutBig32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// An ICNS file of one 'ic07' entry holding the PNG.
Bytes Icns(const Bytes& png) {
    // 16 bytes come before the PNG: the file's magic and length, then the entry's type and length,
    // four bytes each.
    Bytes out(16 + png.size(), 0);
    // The four spaces hold the place of the file length at bytes 4 to 7, which is written over
    // below. They put the entry type at byte 8, the position that the expected messages name.
    const std::string types = "icns    ic07";
    std::copy(types.begin(), types.end(), out.begin());
    std::copy(png.begin(), png.end(), out.begin() + 16);
    // Both lengths include their own headers: the file's counts everything, the entry's counts the
    // PNG and 8 bytes more.
    PutBig32(out, 4, static_cast<std::uint32_t>(out.size()));
    PutBig32(out, 12, static_cast<std::uint32_t>(png.size() + 8));
    return out;
}

// Gives each test a temporary folder of its own, which QTemporaryDir removes with its contents
// when the fixture is destroyed. Inputs and regular output files go there, so Files can show
// whether a run left something behind.
class RobustnessTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Byte for byte: names need not be valid UTF-8.
    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    // Returns the full path, ready to be an argument of RunTool. A failed write marks the test as
    // failed but does not stop it.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = Path(name);
        EXPECT_TRUE(TestPictures::WriteBytes(path, bytes));
        return path;
    }
    // The folder's files, sorted, read with the system's own names.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        DIR* folder = ::opendir(dir.path().toStdString().c_str());
        if (folder == nullptr) return names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            // The last three names are output folders that tests pass to --out-dir; they are not
            // counted as files.
            if (name != "." && name != ".." && name != "serial" && name != "parallel" && name != "out")
                names.push_back(name);
        }
        ::closedir(folder);
        // readdir promises no order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(RobustnessTest, MalformedPicturesAreRefusedInOneLineAndNothingElse) {
    const Raster blobs = TestPictures::Blobs(40, 30, 5);
    struct Case {
        const char* Name;
        Bytes File;
        const char* Says;
    };
    Bytes offsetBeyond = Bmp1(blobs);
    // Byte 10 holds the offset of the pixels. 1 << 24 is about 16.8 million, while the file has
    // only a few hundred bytes.
    Put32(offsetBeyond, 10, 1u << 24);
    Bytes bigPalette = Bmp1(blobs);
    // Byte 46 is the number of palette colours. A one-bit picture can use two, so 122 must be
    // refused even though the entries are really there.
    Put32(bigPalette, 46, 122);
    // The two real colours take bytes 54 to 61, so 120 more entries of four bytes each go in at
    // 62.
    bigPalette.insert(bigPalette.begin() + 62, 120 * 4, 0x80);
    Put32(bigPalette, 10, 62 + 122 * 4);
    // How the RLE cases go wrong: a lone 5 is half of a count and colour pair; 200, 1 is a run of
    // 200 pixels in a row of 40; 0, 2, 250, 250 moves 250 columns and rows away in a picture of 40
    // by 30; and 1000 zeros are 500 end-of-line codes where 16000 rows are declared.
    const std::vector<Case> cases = {
        {"short.bmp", Rle8(40, 30, {5}), "RLE data ends at row 0 of 30"},
        {"overrun.bmp", Rle8(40, 30, {200, 1, 0, 1}), "RLE run past the end of row 0"},
        {"far.bmp", Rle8(40, 30, {0, 2, 250, 250, 0, 1}), "outside the picture"},
        {"huge-rle.bmp", Rle8(16000, 16000, Bytes(1000, 0)), "ends at row"},
        {"offset.bmp", offsetBeyond, "beyond the end of the file"},
        {"palette.bmp", bigPalette, "a palette of 122 colours for 1 bits per pixel"},
        {"empty-name.bmp", Bytes{'B', 'M', 0, 0}, "no bitmap header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string picture = Write(c.Name, c.File);
        const ToolRun run = RunTool({"--svg", Path("out.svg"), "--png", Path("out.png"), "--json",
                                 Path("out.json"), picture});
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        // rfind with position 0 matches at the very start only, so this checks that the message
        // begins with the tool's name and the picture's path.
        EXPECT_EQ(run.Err.rfind("skeleton: " + picture + ": ", 0), 0u) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out.svg"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out.json"))));
        QFile::remove(QString::fromStdString(picture));
    }
}

TEST_F(RobustnessTest, IconsWithADamagedEmbeddedPngAreRefusedInOneLine) {
    const Bytes sound = Png(TestPictures::Blobs(40, 30, 5));
    const std::size_t idat = ChunkAt(sound, "IDAT");
    ASSERT_GT(idat, 0u);
    // PNG lengths are big-endian. This one counts the chunk's data alone, without the length, type
    // and CRC fields of four bytes each.
    const std::uint32_t idatLength = static_cast<std::uint32_t>(sound[idat]) << 24 |
                                     static_cast<std::uint32_t>(sound[idat + 1]) << 16 |
                                     static_cast<std::uint32_t>(sound[idat + 2]) << 8 |
                                     sound[idat + 3];
    Bytes badType = sound;
    // The type follows the length, at idat + 4 to idat + 7, so idat + 6 is its 'A'. The '@' is
    // byte 0x40, hence ID[40]T in the expected messages.
    badType[idat + 6] = '@';  // "ID@T": not a chunk type
    Bytes badCrc = sound;
    // The data starts at idat + 8 and the CRC comes right after it, so + 3 is its fourth byte.
    // Flipping one bit is sure to make it differ.
    badCrc[idat + 8 + idatLength + 3] ^= 0x01;  // the last byte of the data chunk's CRC
    // Ends halfway through the chunk's data. Ico and Icns then declare this shorter length, so the
    // container is consistent and the PNG alone is at fault.
    const Bytes cut(sound.begin(), sound.begin() + static_cast<long>(idat + 8 + idatLength / 2));

    Bytes offsetBeyond = Ico({sound});
    // The offset equals the file's size, the first position at which nothing is left to read.
    Put32(offsetBeyond, 6 + 12, static_cast<std::uint32_t>(offsetBeyond.size()));
    Bytes lengthBeyond = Ico({sound});
    // One byte more than the file holds after the offset: the smallest overrun.
    Put32(lengthBeyond, 6 + 8, static_cast<std::uint32_t>(sound.size() + 1));
    Bytes shortDirectory = Ico({sound});
    // Byte 4 is the low byte of the entry count. A directory of 200 entries would need 6 + 200 *
    // 16 = 3206 bytes.
    shortDirectory[4] = 200;  // 200 entries declared, the file ends long before
    Bytes icnsCut = Icns(sound);
    icnsCut.resize(icnsCut.size() - 10);  // the declared lengths now reach past the end
    Bytes icnsEntryBeyond = Icns(sound);
    // The right entry length is the PNG's size plus 8; plus 9 reaches one byte past the end.
    PutBig32(icnsEntryBeyond, 12, static_cast<std::uint32_t>(sound.size() + 9));
    // Damaged PNGs that no entry points to: Qt's ICNS reader goes past the length in the header
    // to the end of the file, and no reader is trusted to leave such bytes alone.
    Bytes icnsTail = Icns(sound);
    // The length in the header is left as it was, so the file declares its size without the tail,
    // and that is the number the message must give.
    icnsTail.insert(icnsTail.end(), badType.begin(), badType.end());
    Bytes icoTail = Ico({sound});
    // Taken before the insertion: the old size is the position of the stray PNG, which the message
    // names.
    const std::size_t tailAt = icoTail.size();
    icoTail.insert(icoTail.end(), badType.begin(), badType.end());
    const std::string icoTailSays =
        "the PNG at byte " + std::to_string(tailAt) + ": ID[40]T: invalid chunk type";
    struct Case {
        const char* Name;
        Bytes File;
        std::string Says;
    };
    // The cut cases pin down which entry is damaged but leave the reason open. In second.ico the
    // first PNG is sound, so the check has to go on past it.
    const std::vector<Case> cases = {
        {"tail.icns", icnsTail,
         "the icon file declares " + std::to_string(icnsTail.size() - badType.size())},
        {"tail.ico", icoTail, icoTailSays},
        {"type.ico", Ico({badType}), "icon 1 of 1: ID[40]T: invalid chunk type"},
        {"crc.ico", Ico({badCrc}), "icon 1 of 1: IDAT: CRC error"},
        {"cut.ico", Ico({cut}), "icon 1 of 1: "},
        {"second.ico", Ico({sound, badType}), "icon 2 of 2: ID[40]T: invalid chunk type"},
        {"offset.ico", offsetBeyond, "icon 1 of 1 lies beyond the end of the file"},
        {"length.ico", lengthBeyond, "icon 1 of 1 lies beyond the end of the file"},
        {"directory.ico", shortDirectory, "the icon directory of 200 entries is cut short"},
        {"type.icns", Icns(badType), "icon entry 'ic07' at byte 8: ID[40]T: invalid chunk type"},
        {"crc.icns", Icns(badCrc), "icon entry 'ic07' at byte 8: IDAT: CRC error"},
        {"cut.icns", Icns(cut), "icon entry 'ic07' at byte 8: "},
        {"file.icns", icnsCut, "the icon file declares"},
        {"entry.icns", icnsEntryBeyond, "icon entry 'ic07' at byte 8 declares"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string picture = Write(c.Name, c.File);
        const ToolRun run =
            RunTool({"--svg", Path("out.svg"), "--json", Path("out.json"), picture});
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(
            run.Err.rfind("skeleton: " + picture + ": the picture is damaged or truncated (", 0),
            0u)
            << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out.svg"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out.json"))));
    }

    // Sound icons give the skeleton of the PNG they hold.
    const ToolRun plain =
        RunTool({"--no-times", "--json", Path("plain.json"), Write("plain.png", sound)});
    // This must hold before the loop below, as plain.json is what both icons are compared with.
    ASSERT_EQ(plain.Exit, 0) << plain.Err;
    for (const auto& [name, file] :
         {std::pair{"sound.ico", Ico({sound, sound})}, std::pair{"sound.icns", Icns(sound)}}) {
        SCOPED_TRACE(name);
        const ToolRun run = RunTool({"--no-times", "--json", Path("icon.json"), Write(name, file)});
        EXPECT_EQ(run.Exit, 0);
        EXPECT_EQ(run.Err, "");
        // The files can be equal only without timings, hence --no-times in both runs. Anything in
        // the JSON that depended on the input's name would also fail here.
        EXPECT_EQ(ReadFile(Path("icon.json")), ReadFile(Path("plain.json")));
    }
}

TEST_F(RobustnessTest, ZoomMustBeAFiniteNumberWithinItsRange) {
    const std::string picture = Write("ring.bmp", Bmp1(TestPictures::Blobs(20, 20, 3)));
    // Among these, "2x" starts with a valid number, 65 is just above the 64 accepted below, 1e309
    // is larger than any double, and the last is an empty argument.
    for (const char* zoom : {"nan", "inf", "-inf", "-1", "0", "abc", "2x", "65", "1e309", ""}) {
        SCOPED_TRACE(zoom);
        const ToolRun run = RunTool({"--zoom", zoom, "--svg", Path("out.svg"), picture});
        // Exit code 2 stands for a usage error; a picture that can't be read gives 1 in the tests
        // above.
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        // The limit on the length keeps a whole usage text out of the message.
        EXPECT_LT(run.Err.size(), 200u) << run.Err;
        EXPECT_NE(run.Err.find("--zoom"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(RunTool({"--zoom", "0.25", "--svg", Path("out.svg"), picture}).Exit, 0);
    EXPECT_EQ(RunTool({"--zoom", "64", "--svg", Path("out.svg"), picture}).Exit, 0);
}

TEST_F(RobustnessTest, OutputsThatClashOrOverwriteAPictureAreUsageErrors) {
    // A bitmap under a PNG name: pictures are told by their bytes.
    const Bytes bytes = Bmp1(TestPictures::Blobs(20, 20, 3));
    const std::string picture = Write("pic.png", bytes);
    ASSERT_EQ(::symlink(picture.c_str(), Path("link.png").c_str()), 0);
    // In order: the same path twice, the same file under another spelling, the picture itself, the
    // picture through a symbolic link, and a template that leads back to it, since {stem} gives
    // "pic" and the suffix ".png" makes pic.png.
    const std::vector<std::vector<std::string>> calls = {
        {"--svg", Path("x.svg"), "-o", Path("x.svg"), picture},
        {"--svg", Path("x.svg"), "-o", dir.path().toStdString() + "/./x.svg", picture},
        {"--png", picture, picture},
        {"--png", Path("link.png"), picture},
        {"--out-dir", dir.path().toStdString(), "--name-template", "{stem}", "--png", ".png",
         picture},
    };
    for (const auto& call : calls) {
        std::string line;
        for (const std::string& argument : call) line += argument + " ";
        SCOPED_TRACE(line);
        const ToolRun run = RunTool(call);
        EXPECT_EQ(run.Exit, 2) << run.Err;
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
    }
    // The refusal has to come before anything is opened for writing, so the picture keeps its
    // bytes and x.svg doesn't appear.
    EXPECT_EQ(ReadFile(picture), std::string(bytes.begin(), bytes.end()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("x.svg"))));
    // A device takes any number of outputs, whatever its name.
    const ToolRun devices = RunTool({"--svg", "/dev/null", "--json", "/dev/null", picture});
    EXPECT_EQ(devices.Exit, 0) << devices.Err;
}

TEST_F(RobustnessTest, FifosAndDevicesAreWrittenToDirectly) {
    const std::string picture = Write("ring.bmp", Bmp1(TestPictures::Blobs(20, 20, 3)));
    const std::string fifo = Path("pipe.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, so this needs a thread of its own
    // while the tool runs.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        received = Slurp(fd);
        ::close(fd);
    });
    const ToolRun run = RunTool({"--json", fifo, picture});
    // A tool that never opened the FIFO leaves the reader waiting for a writer.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // O_NONBLOCK makes the open fail at once when no reader is left, the normal case after a good
    // run. If the reader is still waiting, the open releases it and this close ends its input, so
    // the join can't hang.
    if (unblock >= 0) ::close(unblock);
    reader.join();
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_TRUE(nlohmann::json::accept(received)) << received.substr(0, 200);
    struct stat status {};
    ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
    // Were the output written to a temporary file and renamed into place, the FIFO would now be a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(Files(), (std::vector<std::string>{"pipe.json", "ring.bmp"}));

    // Standard output is a pipe here.
    const ToolRun toStdout = RunTool({"--json", "/dev/stdout", picture});
    EXPECT_EQ(toStdout.Exit, 0) << toStdout.Err;
    EXPECT_TRUE(nlohmann::json::accept(toStdout.Out));
}

TEST_F(RobustnessTest, AFullDiskOrAFileSizeLimitIsReportedWithItsReason) {
    const std::string picture = Write("ring.bmp", Bmp1(TestPictures::Blobs(60, 40, 3)));
    // On Linux every write to /dev/full fails with ENOSPC, so no disk has to be filled.
    const ToolRun full = RunTool({"--json", "/dev/full", picture});
    EXPECT_EQ(full.Exit, 1);
    EXPECT_NE(full.Err.find("No space left on device"), std::string::npos) << full.Err;
    EXPECT_EQ(LineCount(full.Err), 1) << full.Err;

    // The tool may write 512 bytes to a file, too few for these outputs. The error still arrives,
    // since standard error is a pipe.
    const ToolRun limited = RunTool({"--json", Path("out.json"), "--svg", Path("out.svg"), picture}, 512);
    EXPECT_EQ(limited.Exit, 1);
    EXPECT_NE(limited.Err.find("File too large"), std::string::npos) << limited.Err;
    // The system's reason has to be kept until the message is made; an "Unknown error" would mean
    // that it was lost on the way.
    EXPECT_EQ(limited.Err.find("Unknown error"), std::string::npos) << limited.Err;
    // Nothing partial is left: no output and no temporary file.
    EXPECT_EQ(Files(), std::vector<std::string>{"ring.bmp"});
}

TEST_F(RobustnessTest, NamesThatAreNotUtf8Open) {
    // E9 starts a three-byte sequence in UTF-8, but a dot follows, so the name is not valid UTF-8.
    const std::string picture = Write("caf\xE9.bmp", Bmp1(TestPictures::Blobs(30, 20, 3)));
    // Checks that the file system kept the byte as it is; otherwise the rest would prove nothing.
    ASSERT_EQ(Files(), std::vector<std::string>{"caf\xE9.bmp"});
    const ToolRun run = RunTool({"--stats", picture});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find("Outlines: "), std::string::npos) << run.Out;
    // Differs from the real name in the one invalid byte. A tool that replaced such bytes could
    // not tell the two names apart.
    const ToolRun missing = RunTool({"--stats", Path("caf\xE8.bmp")});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_NE(missing.Err.find("no such file"), std::string::npos) << missing.Err;
}

TEST_F(RobustnessTest, APictureOverTheMemoryLimitIsRefusedAndTheOthersGoOn) {
    const std::string big = Write("big.bmp", Bmp1(TestPictures::Noise(900, 900, 0.5, 3)));
    const std::string small = Write("small.bmp", Bmp1(TestPictures::Blobs(40, 30, 3)));
    // As large as the refused one, but with little boundary: its edges, counted, fit.
    Raster dot(900, 900);
    // A block of 20 by 10 pixels in a picture of 900 by 900. An estimate from the picture's size
    // alone would refuse this one along with the noise.
    for (int y = 400; y < 410; ++y)
        for (int x = 300; x < 320; ++x) dot.Set(x, y, true);
    const std::string sparse = Write("sparse.bmp", Bmp1(dot));
    const ToolRun run = RunTool({"-q", "--max-memory", "16000000", "-j", "2", "--out-dir",
                                 Path("out"), "--json", ".json", big, small, sparse});
    // One refused picture makes the whole run exit with 1, although the other two were written.
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
    EXPECT_EQ(run.Err.rfind("skeleton: " + big + ": out of memory: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("--max-memory"), std::string::npos) << run.Err;
    EXPECT_TRUE(nlohmann::json::accept(ReadFile(Path("out/small.bmp.json"))));
    EXPECT_TRUE(nlohmann::json::accept(ReadFile(Path("out/sparse.bmp.json"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("out/big.bmp.json"))));

    // A zoomed PNG that would not fit is refused; the picture's other outputs are written.
    const ToolRun zoomed = RunTool({"--max-memory", "40000000", "--zoom", "64", "--png",
                                Path("z.png"), "--json", Path("z.json"), small});
    // Zoom 64 makes both sides 64 times as long, so here the PNG and not the skeleton breaks the
    // limit.
    EXPECT_EQ(zoomed.Exit, 1);
    EXPECT_NE(zoomed.Err.find("out of memory: its PNG needs about"), std::string::npos)
        << zoomed.Err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("z.png"))));
    EXPECT_TRUE(nlohmann::json::accept(ReadFile(Path("z.json"))));
}

TEST_F(RobustnessTest, StatsOfTheExternalSkeletonAreItsOwn) {
    const std::string picture = Write("ring.bmp", Bmp1(TestPictures::NestedRings(60, 50, 2, 3)));
    const ToolRun run = RunTool({"--external", "--stats", "--json", Path("e.json"), picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const nlohmann::json json = nlohmann::json::parse(ReadFile(Path("e.json")));
    std::size_t vertices = 0;
    // The numbers that --stats prints are checked against a count over the contours written by the
    // same run, so statistics taken from some other skeleton would not match.
    for (const auto& contour : json["contours"]) vertices += contour["points"].size();
    // The newline is part of the search, so that a count of 3 is not found in a line that says 30.
    EXPECT_NE(run.Out.find("Outlines: " + std::to_string(json["contours"].size()) + "\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Polygon vertices: " + std::to_string(vertices) + "\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("Connected components: " + std::to_string(json["components"].size()) +
                           "\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(json["stats"]["Outlines"], json["contours"].size());
}

TEST_F(RobustnessTest, OutputsAreTheSameBytesWithOneOrEightWorkers) {
    std::vector<std::string> pictures;
    // Widths run from 24 to 40 and heights from 20 to 32. The pair repeats only after 17 * 13 =
    // 221 pictures, so all 200 sizes differ, and so do the seeds.
    for (int i = 0; i < 200; ++i) {
        const auto kind = TestPictures::kAllKinds[static_cast<std::size_t>(i) %
                                                  TestPictures::kAllKinds.size()];
        const Raster raster =
            TestPictures::Generate(kind, 24 + i % 17, 20 + i % 13, TestPictures::kDefaultSeed + i);
        pictures.push_back(Write("p" + std::to_string(i) + ".bmp", Bmp1(raster)));
    }
    // The two runs differ in the number of jobs and the output folder and in nothing else.
    auto run = [&](const char* jobs, const std::string& out) {
        std::vector<std::string> args = {"-q", "-j",  jobs, "--prune", "2",   "--no-times",
                                         "--out-dir", out,  "--json",  ".json", "--svg",
                                         ".svg",      "--png", ".png"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        return RunTool(args);
    };
    const ToolRun serial = run("1", Path("serial"));
    const ToolRun parallel = run("8", Path("parallel"));
    ASSERT_EQ(serial.Exit, 0) << serial.Err;
    ASSERT_EQ(parallel.Exit, 0) << parallel.Err;
    int compared = 0;
    for (int i = 0; i < 200; ++i) {
        for (const char* suffix : {".json", ".svg", ".png"}) {
            const std::string name = "/p" + std::to_string(i) + ".bmp" + suffix;
            const std::string one = ReadFile(Path("serial") + name);
            // A missing file reads as empty, so without this check two missing outputs would pass
            // as equal.
            ASSERT_FALSE(one.empty()) << name;
            EXPECT_EQ(one, ReadFile(Path("parallel") + name)) << name;
            ++compared;
        }
    }
    // 200 pictures with three outputs each.
    EXPECT_EQ(compared, 600);
    const nlohmann::json json = nlohmann::json::parse(ReadFile(Path("serial") + "/p0.bmp.json"));
    EXPECT_FALSE(json.contains("times"));
    EXPECT_TRUE(json["stats"].contains("SkeletonNodes"));
}

// Pictures of many components, with holes, internal and external: every thread count gives
// the same files byte for byte.
TEST_F(RobustnessTest, OutputsAreTheSameBytesWithOneTwoOrEightThreads) {
    std::vector<std::string> pictures;
    for (TestPictures::Scene scene : TestPictures::kAllScenes) {
        const Raster raster =
            TestPictures::GenerateScene(scene, 300, 360, TestPictures::kDefaultSeed);
        pictures.push_back(Write(std::string(TestPictures::SceneName(scene)) + ".bmp",
                                 Bmp1(raster)));
    }
    for (bool external : {false, true}) {
        // Filled in the order of the thread counts: 0 is the folder for one thread, 1 for two and
        // 2 for eight. The comparisons below rely on it.
        std::vector<std::string> outputs;
        for (const char* threads : {"1", "2", "8"}) {
            // Every combination has its own folder, such as "external-8", so no run overwrites
            // what another is compared with.
            const std::string out =
                Path(std::string(external ? "external-" : "internal-") + threads);
            std::vector<std::string> args = {"-q",        "--threads", threads, "--prune", "2",
                                             "--no-times", "--out-dir", out,     "--json",  ".json",
                                             "--svg",      ".svg"};
            if (external) args.push_back("--external");
            args.insert(args.end(), pictures.begin(), pictures.end());
            const ToolRun run = RunTool(args);
            ASSERT_EQ(run.Exit, 0) << run.Err;
            outputs.push_back(out);
        }
        for (TestPictures::Scene scene : TestPictures::kAllScenes) {
            for (const char* suffix : {".json", ".svg"}) {
                const std::string name =
                    "/" + std::string(TestPictures::SceneName(scene)) + ".bmp" + suffix;
                const std::string one = ReadFile(outputs[0] + name);
                ASSERT_FALSE(one.empty()) << name;
                EXPECT_EQ(one, ReadFile(outputs[1] + name)) << name << " with 2 threads";
                EXPECT_EQ(one, ReadFile(outputs[2] + name)) << name << " with 8 threads";
            }
        }
        const nlohmann::json json = nlohmann::json::parse(ReadFile(outputs[0] + "/text.bmp.json"));
        // Makes sure that the picture has many components; with a single one, the thread counts
        // would have little to disagree about.
        EXPECT_GT(json["stats"]["ConnectedComponents"].get<int>(), 10);
    }
}

TEST_F(RobustnessTest, ThreadsOutOfRangeAreAUsageError) {
    for (const char* threads : {"0", "-1", "257", "many"}) {
        // The picture is sound and is written anew each time, so the thread count is the only
        // reason for a refusal.
        const ToolRun run = RunTool({"--threads", threads, "--stats", Write("t.bmp", Bmp1(
            TestPictures::Generate(TestPictures::kAllKinds[0], 20, 20, 1)))});
        EXPECT_EQ(run.Exit, 2) << threads << ": " << run.Err;
        EXPECT_NE(run.Err.find("--threads"), std::string::npos) << run.Err;
    }
}

}  // namespace
