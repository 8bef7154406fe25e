// The tool's defaults, inputs, batches and vector outputs, run as a process: the default SVG,
// formats chosen by extension, standard input, thresholds and inversion, output names in a
// folder, the SVG's geometry against the JSON, the SVG drawn by a real SVG renderer against the
// PNG, the GeoJSON document against RFC 7946, and the size guards.

#include <gtest/gtest.h>
#include <pty.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace {

using nlohmann::json;
using namespace ToolRunner;

// Each test gets its own instance, and with it an empty temporary folder that Qt removes when the
// fixture is destroyed. The tests depend on this: they compare the folder's complete list of
// files, so a folder shared between tests would break them.
class ToolOutputs : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a folder
    // that could not be created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Gives the name's full path inside the folder without creating the file or checking that it
    // exists, so it serves both for outputs still to be written and for files that must be
    // missing.
    std::string Path(const char* name) const {
        return dir.filePath(QLatin1String(name)).toStdString();
    }

    QTemporaryDir dir;
};

// Used for SCOPED_TRACE, so that a failure inside a table-driven loop shows which command line
// caused it. Nothing is quoted, and a space follows the last argument too.
std::string Joined(const std::vector<std::string>& args) {
    std::string joined;
    for (const std::string& a : args) {
        joined += a + " ";
    }
    return joined;
}

TEST_F(ToolOutputs, WithoutAnOutputOptionTheSvgGoesBesideThePicture) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    RunResult run = RunTool(dir, {picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The whole set is compared, so an unexpected extra file fails the test just as a missing one
    // does.
    EXPECT_EQ(Files(dir), (std::set<std::string>{"ring.bmp", "ring.svg"}));
    EXPECT_EQ(run.Err, "skeleton: wrote " + Path("ring.svg") + "\n");
    EXPECT_NE(ReadFile(Path("ring.svg")).find("<svg"), std::string::npos);
    EXPECT_TRUE(run.Out.empty());

    // The drawing from the first run is still there, so this run also shows that an existing
    // output is replaced without an error.
    run = RunTool(dir, {"--quiet", picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_TRUE(run.Err.empty()) << run.Err;

    // Standard input: the drawing goes to standard output.
    run = RunTool(dir, {"-"}, picture);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find("<svg"), std::string::npos);
    // The set is the same as after the first run: reading from standard input added no file.
    EXPECT_EQ(Files(dir), (std::set<std::string>{"ring.bmp", "ring.svg"}));
}

TEST_F(ToolOutputs, TheExtensionChoosesTheFormat) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    const RunResult run =
        RunTool(dir, {"-o", Path("a.svg"), "-o", Path("a.PNG"), "-o", Path("a.json"), "-o",
                      Path("a.geojson"), "-o", Path("a.csv"), picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // Outputs named with -o bring no "wrote" notice, unlike the default output in the test above,
    // even though --quiet is not given here.
    EXPECT_TRUE(run.Err.empty()) << run.Err;
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". The same idiom tests prefixes further down.
    EXPECT_EQ(ReadFile(Path("a.svg")).rfind("<?xml", 0), 0U);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1. The
    // capital extension shows that letter case does not matter. For an empty file substr would
    // throw, which also fails the test.
    EXPECT_EQ(ReadFile(Path("a.PNG")).substr(1, 3), "PNG");
    EXPECT_EQ(json::parse(ReadFile(Path("a.json")))["width"], 60);
    EXPECT_EQ(json::parse(ReadFile(Path("a.geojson")))["type"], "FeatureCollection");
    EXPECT_EQ(ReadFile(Path("a.csv")).rfind("skeleton-id,", 0), 0U);
}

TEST_F(ToolOutputs, UsageErrorsWriteNothing) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    // Each row is a complete command line that must be refused: an extension that doesn't fit the
    // option, a value that is no number or out of range, two options that contradict each other, a
    // name template that has a slash or comes without --out-dir, or standard input combined with
    // another input.
    const std::vector<std::vector<std::string>> cases = {
        {"-o", Path("out.jpg"), picture},
        {"--png", Path("out.jpg"), picture},
        {"--svg", Path("out.png"), picture},
        {"--geojson", Path("out.json"), picture},
        {"--threshold", "dark", picture},
        {"--threshold", "257", picture},
        {"--gray", "100", "--threshold", "otsu", picture},
        {"--prune", "100.5", picture},
        {"--prune", "-0.5", picture},
        {"--with-picture", "--without-picture", picture},
        {"--max-pixels", "0", picture},
        {"--zoom", "nan", "--png", Path("out.png"), picture},
        {"--zoom", "inf", picture},
        {"--zoom", "64.5", picture},
        {"--out-dir", Path("od"), "--name-template", "a/b", picture},
        {"--name-template", "{stem}", picture},
        {"-", "-"},
        {"-", picture},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(Joined(args));
        const RunResult run = RunTool(dir, args, picture);
        // Exit status 2 stands for a command line that is refused; a picture that can't be read or
        // drawn gives 1, as the tests below expect.
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
        EXPECT_TRUE(run.Out.empty());
    }
    // Checked once after the loop, which is enough: a file left by any of the rows would still be
    // in the folder.
    EXPECT_EQ(Files(dir), (std::set<std::string>{"ring.bmp"}));
}

TEST_F(ToolOutputs, StandardInputIsReadAsAPicture) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    RunResult run = RunTool(dir, {"--stats", "-"}, picture);
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out).at(0), "Bitmap size (pixels): 60x40");

    QFile text(dir.filePath(QStringLiteral("text")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    // Two kinds of bad input: /dev/null delivers no bytes at all, and the text file delivers bytes
    // that are no picture. Both must end in the same kind of one-line error, which names standard
    // input because there is no file name to give.
    for (const std::string& input : {std::string("/dev/null"), Path("text")}) {
        SCOPED_TRACE(input);
        run = RunTool(dir, {"--json", Path("out.json"), "-"}, input);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
        EXPECT_NE(run.Err.find("standard input"), std::string::npos) << run.Err;
        // A failed run must not leave an output behind, not even an empty one.
        EXPECT_EQ(Files(dir).count("out.json"), 0U);
    }
}

TEST_F(ToolOutputs, TiffAndWebpPicturesAreRead) {
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is saved. A named painter would have to be ended first. The other one-line
    // painters in this file rely on the same thing.
    QPainter(&image).fillRect(10, 10, 30, 20, Qt::black);
    for (const char* format : {"TIFF", "WEBP"}) {
        SCOPED_TRACE(format);
        const QString name = QStringLiteral("picture.") + QString::fromLatin1(format).toLower();
        // 100 is the top of the quality scale of QImage::save, so a lossy format disturbs the
        // rectangle's edge as little as it can. A missing plugin makes save return false, which
        // the message explains.
        ASSERT_TRUE(image.save(dir.filePath(name), format, 100))
            << "Qt's image format plugins (qt6-image-formats-plugins) are needed";
        const RunResult run =
            RunTool(dir, {"--no-skeleton", "--json", "-", dir.filePath(name).toStdString()});
        ASSERT_EQ(run.Exit, 0) << run.Err;
        // One dark rectangle without a hole has exactly one outline, so a picture decoded wrongly,
        // for example as all white, would give another number.
        EXPECT_EQ(json::parse(run.Out)["stats"]["Outlines"], 1);
    }
}

TEST_F(ToolOutputs, ThresholdOtsuAndInvert) {
    // A light gray rectangle (level 200) on a lighter ground (230): no figure below 128, the
    // rectangle with Otsu's threshold. A white rectangle on black: the ground with a hole, or
    // with --invert the rectangle alone.
    QImage gray(40, 30, QImage::Format_RGB32);
    gray.fill(qRgb(230, 230, 230));
    QPainter(&gray).fillRect(8, 6, 20, 14, QColor(200, 200, 200));
    ASSERT_TRUE(gray.save(dir.filePath(QStringLiteral("gray.png"))));
    QImage dark(40, 30, QImage::Format_RGB32);
    dark.fill(Qt::black);
    QPainter(&dark).fillRect(8, 6, 20, 14, Qt::white);
    ASSERT_TRUE(dark.save(dir.filePath(QStringLiteral("dark.png"))));
    // The options under test, the picture they are applied to, and the number of outlines
    // expected. An outer boundary and a hole count as one outline each.
    struct Case {
        std::vector<std::string> args;
        const char* picture;
        int outlines;
    };
    // The level 215 lies between 200 and 230, so the rectangle falls on the dark side and the
    // ground does not: one outline. In the last row inversion turns this round, and the ground
    // becomes the figure with the rectangle as its hole: 1 + 1 = 2 outlines.
    for (const Case& c :
         {Case{{}, "gray.png", 0}, Case{{"--threshold", "otsu"}, "gray.png", 1},
          Case{{"--threshold", "215"}, "gray.png", 1}, Case{{"--gray", "215"}, "gray.png", 1},
          Case{{}, "dark.png", 2}, Case{{"--invert"}, "dark.png", 1},
          Case{{"--invert", "--threshold", "otsu"}, "gray.png", 2}}) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--no-skeleton", "--json", "-", Path(c.picture)});
        SCOPED_TRACE(Joined(args));
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(json::parse(run.Out)["stats"]["Outlines"], c.outlines);
    }
}

TEST_F(ToolOutputs, OutDirNamesOutputsAfterTheWholeFileName) {
    const std::string bmp = WriteBmp(dir, QStringLiteral("blob.bmp"), RingAndBar());
    // The same picture is saved again under the same stem with another extension. This pair is
    // what tells the naming rules apart: names made from the stem alone would collide, names made
    // from the whole file name do not.
    QImage image(bmp.c_str());
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("blob.png"))));
    const std::string png = Path("blob.png");
    RunResult run = RunTool(dir, {"--out-dir", Path("od"), bmp, png});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(Files(dir, QStringLiteral("od")),
              (std::set<std::string>{"blob.bmp.svg", "blob.png.svg"}));
    // No terminal: no progress line, only the notices and the summary.
    const std::vector<std::string> lines = Lines(run.Err);
    // Needed before lines.back(), which is undefined for an empty vector.
    ASSERT_FALSE(lines.empty());
    // Just the beginning is compared; what follows the last comma is left open.
    EXPECT_EQ(lines.back().rfind("skeleton: 2 pictures done, 0 failed, ", 0), 0U) << run.Err;
    // A carriage return would mean that a line is being rewritten in place, which makes sense on a
    // terminal but not in a captured stream. ABatchShowsItsProgressOnATerminal covers the opposite
    // case.
    EXPECT_EQ(run.Err.find('\r'), std::string::npos);

    // The template is filled in for each picture and the output's extension is added: "blob" + "-"
    // + ".bmp" + ".json" gives "blob-.bmp.json", so {ext} includes its dot. The missing third
    // picture makes the exit status 1 and is reported in one line despite --quiet, but the other
    // two are still written.
    run = RunTool(dir, {"--quiet", "--out-dir", Path("tpl"), "--name-template", "{stem}-{ext}",
                        "--json", ".json", bmp, png, Path("missing.bmp")});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
    EXPECT_EQ(Files(dir, QStringLiteral("tpl")),
              (std::set<std::string>{"blob-.bmp.json", "blob-.png.json"}));

    // A template that gives two pictures one name is refused before anything is written.
    run = RunTool(dir, {"--out-dir", Path("clash"), "--name-template", "{stem}", bmp, png});
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("clash"))).exists());
}

// Half the last of three decimals, with room for the binary rounding of the decimal text.
constexpr double kThreeDecimals = 5.0001e-4;

// The numbers of an SVG path, in order.
std::vector<double> Numbers(const QString& path) {
    // Command letters, commas and spaces act as separators, so "M1.5,-2 L3,4" gives 1.5, -2, 3, 4.
    // The pattern knows no exponents: "1e-5" would be read as the two numbers 1 and -5.
    std::vector<double> numbers;
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
    // Matches come from left to right without overlapping, which keeps the order of the path.
    // Callers rely on this when they pick coordinates by index.
    for (auto it = number.globalMatch(path); it.hasNext();) {
        numbers.push_back(it.next().captured().toDouble());
    }
    return numbers;
}

// The parts of an SVG that the geometry test looks at, flattened into lists in document order.
// Outlines and Bones hold the raw "d" attributes of the paths, still to be split by Numbers.
struct SvgDocument {
    QString Width, Height, ViewBox;
    std::vector<QString> Groups;
    int Images = 0;
    std::vector<QString> Outlines;
    std::vector<QString> Bones;
    int Circles = 0;
};

// Reads the elements one after the other and remembers the id of the group opened last, which
// decides where a path is filed. The group is not reset when it closes, so a path that follows a
// closed group still counts as part of it.
SvgDocument ParseSvg(const std::string& text) {
    SvgDocument svg;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    QString group;
    // atEnd also becomes true after a parse error, so malformed XML ends the loop instead of
    // hanging it. The error is reported after the loop.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("svg")) {
            svg.Width = attributes.value(QLatin1String("width")).toString();
            svg.Height = attributes.value(QLatin1String("height")).toString();
            svg.ViewBox = attributes.value(QLatin1String("viewBox")).toString();
        } else if (xml.name() == QLatin1String("g")) {
            group = attributes.value(QLatin1String("id")).toString();
            svg.Groups.push_back(group);
        } else if (xml.name() == QLatin1String("image")) {
            ++svg.Images;
        } else if (xml.name() == QLatin1String("circle")) {
            ++svg.Circles;
        } else if (xml.name() == QLatin1String("path")) {
            // A path in the group "outlines" is an outline; a path anywhere else is taken as a
            // bone.
            const QString d = attributes.value(QLatin1String("d")).toString();
            (group == QLatin1String("outlines") ? svg.Outlines : svg.Bones).push_back(d);
        }
    }
    // EXPECT and not ASSERT, because a fatal assertion can be used just in functions that return
    // void.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return svg;
}

TEST_F(ToolOutputs, SvgGeometryIsTheJsonGeometryInPicturePixels) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external" : "internal");
        std::vector<std::string> args = {"--zoom", "3",
                                         "--view", "polyline,circles,skeleton",
                                         "--svg",  Path("ring.svg"),
                                         "--json", Path("ring.json"),
                                         picture};
        if (external) {
            args.insert(args.begin(), "--external");
        }
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        const std::string text = ReadFile(Path("ring.svg"));
        const SvgDocument svg = ParseSvg(text);
        const json figure = json::parse(ReadFile(Path("ring.json")));
        // Needed to turn the y axis over: y in the JSON grows upwards from the bottom of the
        // picture, in the SVG downwards from its top.
        const int height = figure["height"];

        EXPECT_EQ(svg.Images, 0);
        EXPECT_EQ(svg.Groups,
                  (std::vector<QString>{QStringLiteral("outlines"), QStringLiteral("circles"),
                                        QStringLiteral("skeleton")}));
        // The viewBox in picture pixels, shown three times as large; with the external
        // skeleton it reaches out to the frame.
        const std::vector<double> box = Numbers(svg.ViewBox);
        // Left, top, width and height, in this order.
        ASSERT_EQ(box.size(), 4U);
        ASSERT_TRUE(svg.Width.endsWith(QLatin1String("px")));
        ASSERT_TRUE(svg.Height.endsWith(QLatin1String("px")));
        // The viewBox is rounded to three decimals, an error of up to 0.0005, and the zoom of 3
        // multiplies this error. Without the external skeleton the width is 60 * 3 = 180 px.
        EXPECT_NEAR(svg.Width.chopped(2).toDouble(), box[2] * 3, 3 * 5e-4);
        EXPECT_NEAR(svg.Height.chopped(2).toDouble(), box[3] * 3, 3 * 5e-4);
        double frameLeft = 0.0;
        for (const json& contour : figure["contours"]) {
            if (contour["frame"]) {
                // Starting from the frame's first point keeps the initial 0.0 out of the minimum,
                // where it would win over a frame lying wholly to the right of it.
                frameLeft = contour["points"][0][0].get<double>();
                for (const json& p : contour["points"]) {
                    frameLeft = std::min(frameLeft, p[0].get<double>());
                }
            }
        }
        if (external) {
            // Half a pixel is added to the JSON's x in the drawing, so the frame's left side is
            // drawn at frameLeft + 0.5 and the box has to start there or further left, but by less
            // than 1.5 pixels. With frameLeft = -10 the box may start anywhere above -11 and up to
            // -9.5.
            EXPECT_LE(box[0], frameLeft + 0.5);
            EXPECT_GT(box[0], frameLeft - 1.0);
        } else {
            EXPECT_EQ(box, (std::vector<double>{0, 0, 60, 40}));
        }

        // Every number has at most three decimals.
        static const QRegularExpression longNumber(QStringLiteral("[0-9]\\.[0-9]{4}"));
        // Searches the whole text and not just the paths, so widths, radii and other attributes
        // are held to the rule too.
        EXPECT_FALSE(QString::fromStdString(text).contains(longNumber));

        // Outlines: the contours that are not the frame, each point at the centre of its pixel.
        std::size_t outline = 0;
        // Paths and contours are paired by a running index, so the SVG has to list its outlines in
        // the order of the JSON, with the frame left out.
        for (const json& contour : figure["contours"]) {
            if (contour["frame"]) {
                continue;
            }
            // Must be fatal, since the next line uses the index.
            ASSERT_LT(outline, svg.Outlines.size());
            const std::vector<double> numbers = Numbers(svg.Outlines[outline++]);
            ASSERT_EQ(numbers.size(), 2 * contour["points"].size());
            for (std::size_t i = 0; i < contour["points"].size(); ++i) {
                // Exact comparison works because whole coordinates plus one half are represented
                // exactly in binary and need one decimal: x = 12 becomes 12.5. With a height of
                // 40, y = 0 becomes 39.5 and y = 39 becomes 0.5.
                EXPECT_EQ(numbers[2 * i], contour["points"][i][0].get<double>() + 0.5);
                EXPECT_EQ(numbers[2 * i + 1], height - 0.5 - contour["points"][i][1].get<double>());
            }
        }
        // The loop has shown that no outline is missing; this shows that there is none too many.
        EXPECT_EQ(outline, svg.Outlines.size());

        // Bones: one path each, a quadratic curve through the control point where there is one.
        std::size_t bone = 0;
        std::size_t nodes = 0;
        for (const json& component : figure["components"]) {
            nodes += component["nodes"].size();
            for (const json& b : component["bones"]) {
                ASSERT_LT(bone, svg.Bones.size());
                const QString& d = svg.Bones[bone++];
                const std::vector<double> numbers = Numbers(d);
                // The fields "a" and "b" of a bone are indices into the nodes of its own
                // component, not into a list for the whole figure.
                const json& a = component["nodes"][b["a"].get<int>()];
                const json& z = component["nodes"][b["b"].get<int>()];
                // Nodes can lie between pixels, so their coordinates are rounded in the SVG and
                // need a tolerance, unlike the outlines above.
                EXPECT_NEAR(numbers.front(), a["x"].get<double>() + 0.5, kThreeDecimals)
                    << d.toStdString();
                EXPECT_NEAR(numbers[1], height - 0.5 - a["y"].get<double>(), kThreeDecimals);
                EXPECT_NEAR(numbers[numbers.size() - 2], z["x"].get<double>() + 0.5,
                            kThreeDecimals);
                EXPECT_NEAR(numbers.back(), height - 0.5 - z["y"].get<double>(), kThreeDecimals);
                EXPECT_EQ(d.contains(QLatin1Char('Q')), !b["control"].is_null()) << d.toStdString();
                if (!b["control"].is_null()) {
                    // A curve has the start, the control point and the end, two numbers each;
                    // indices 2 and 3 are therefore the control point.
                    ASSERT_EQ(numbers.size(), 6U);
                    EXPECT_NEAR(numbers[2], b["control"][0].get<double>() + 0.5, kThreeDecimals);
                    EXPECT_NEAR(numbers[3], height - 0.5 - b["control"][1].get<double>(),
                                kThreeDecimals);
                }
            }
        }
        EXPECT_EQ(bone, svg.Bones.size());
        // Keeps the test from passing on a figure without bones, where the checks in the loop
        // would never run.
        EXPECT_GT(bone, 0U);
        // One circle for each node, summed over all components.
        EXPECT_EQ(static_cast<std::size_t>(svg.Circles), nodes);
    }
}

// The picture composed over white, one gray level per channel.
QImage OverWhite(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // Drawing over white removes transparency, so a transparent pixel and a white one compare as
    // equal. Without this the comparison would look at colours hidden under an alpha of zero.
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

TEST_F(ToolOutputs, SvgDrawnByAnSvgRendererMatchesThePng) {
    const QString renderer = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    ASSERT_FALSE(renderer.isEmpty()) << "rsvg-convert (Debian's librsvg2-bin) is needed";
    struct Case {
        std::vector<std::string> args;
    };
    for (const Case& c :
         {Case{{}}, Case{{"--view", "polyline,skeleton,circles"}}, Case{{"--external"}},
          Case{{"--zoom", "2", "--prune", "2.5"}}, Case{{"--zoom", "0.5", "--without-picture"}}}) {
        std::vector<std::string> args = c.args;
        // Every case starts with --with-picture, so that the picture itself is compared in both
        // formats too.
        args.insert(args.end(), {"--with-picture", "--svg", Path("s.svg"), "--png", Path("s.png"),
                                 SKELETON_SAMPLE_PICTURE});
        // The two options contradict each other and would be refused as a usage error, so the one
        // just added is taken out again. It is sure to be found, which makes the iterator valid
        // for erase.
        if (std::find(c.args.begin(), c.args.end(), "--without-picture") != c.args.end()) {
            args.erase(std::find(args.begin(), args.end(), "--with-picture"));
        }
        SCOPED_TRACE(Joined(args));
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        QProcess rsvg;
        rsvg.start(renderer, {dir.filePath(QStringLiteral("s.svg")), QStringLiteral("-o"),
                              dir.filePath(QStringLiteral("r.png"))});
        // The limit is in milliseconds, so a minute. The result is false as well when the program
        // could not be started.
        ASSERT_TRUE(rsvg.waitForFinished(60000));
        ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
        const QImage png = OverWhite(QImage(dir.filePath(QStringLiteral("s.png"))));
        const QImage drawn = OverWhite(QImage(dir.filePath(QStringLiteral("r.png"))));
        // Fatal, because the loops below use the coordinates of one image to read the other.
        ASSERT_EQ(png.size(), drawn.size());
        std::int64_t differing = 0;
        for (int y = 0; y < png.height(); ++y) {
            for (int x = 0; x < png.width(); ++x) {
                const QRgb a = png.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                // The largest difference among the three channels, so a change of hue counts even
                // where the brightness stays the same.
                const int difference =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                // Two renderers smooth edges differently, so a pixel counts as different when a
                // channel is off by more than 64 of 255 levels.
                differing += difference > 64 ? 1 : 0;
            }
        }
        const std::int64_t pixels = std::int64_t{png.width()} * png.height();
        // At most one pixel in 200, or 0.5 %, may differ: 500 in a drawing of 100000 pixels.
        // Multiplying instead of dividing avoids rounding, and 64 bits leave room for the product.
        EXPECT_LE(differing * 200, pixels) << differing << " of " << pixels << " pixels differ";
    }
}

// The shoelace formula: positive for a counter-clockwise ring when y grows upwards, negative for a
// clockwise one. The ring must repeat its first point at the end, since no closing edge is added.
// The square (0,0), (1,0), (1,1), (0,1), (0,0) adds up to 0 + 1 + 1 + 0 = 2, halved to an area of
// 1. An empty ring gives 0.
double SignedArea(const json& ring) {
    double twice = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        twice += ring[i][0].get<double>() * ring[i + 1][1].get<double>() -
                 ring[i + 1][0].get<double>() * ring[i][1].get<double>();
    }
    return twice / 2.0;
}

// The order of the tests matters: the size is known before an element is read, and its type before
// it is converted. Exactly two numbers are accepted, so a position with a height would fail.
bool IsPosition(const json& position) {
    return position.is_array() && position.size() == 2 && position[0].is_number() &&
           position[1].is_number() && std::isfinite(position[0].get<double>()) &&
           std::isfinite(position[1].get<double>());
}

// The length of the quadratic arc a -> c -> b by Simpson's rule on its speed.
double ArcLength(double ax, double ay, double cx, double cy, double bx, double by) {
    // Simpson's rule needs an even number of steps.
    constexpr int kSteps = 2000;
    auto speed = [&](double t) {
        // The derivative of the quadratic curve at t, for x and below for y; its length is the
        // speed at which the curve is run through.
        const double dx = 2 * (1 - t) * (cx - ax) + 2 * t * (bx - cx);
        const double dy = 2 * (1 - t) * (cy - ay) + 2 * t * (by - cy);
        return std::hypot(dx, dy);
    };
    double sum = speed(0) + speed(1);
    for (int i = 1; i < kSteps; ++i) {
        // The two ends weigh 1, odd steps 4 and even steps 2. For a straight arc of constant speed
        // 2 the sum is 2 * (2 + 4 * 1000 + 2 * 999) = 12000, and dividing by 3 * 2000 gives the
        // length 2.
        sum += speed(static_cast<double>(i) / kSteps) * (i % 2 == 1 ? 4 : 2);
    }
    return sum / (3.0 * kSteps);
}

TEST_F(ToolOutputs, GeoJsonIsValidAndHoldsTheSkeleton) {
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external ? "external" : "internal");
        // All three outputs come from one run, so they describe the same skeleton and can be
        // checked against each other.
        std::vector<std::string> args = {
            "--geojson",   Path("s.geojson"),      "--json", Path("s.json"), "--csv",
            Path("s.csv"), SKELETON_SAMPLE_PICTURE};
        if (external) {
            args.insert(args.begin(), "--external");
        }
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        const json geo = json::parse(ReadFile(Path("s.geojson")));
        const json figure = json::parse(ReadFile(Path("s.json")));

        // RFC 7946: a FeatureCollection of Features, each with a geometry and properties.
        ASSERT_EQ(geo["type"], "FeatureCollection");
        ASSERT_TRUE(geo["features"].is_array());
        std::size_t bones = 0;
        std::size_t polygons = 0;
        std::map<int, double> boneLengths;
        for (const json& feature : geo["features"]) {
            ASSERT_EQ(feature["type"], "Feature");
            ASSERT_TRUE(feature["properties"].is_object());
            const json& geometry = feature["geometry"];
            const std::string type = geometry["type"];
            const json& coordinates = geometry["coordinates"];
            const json& properties = feature["properties"];
            // An outline may pass here as a point or a line too, but the count after the loop
            // demands as many polygons as there are components.
            if (type == "Point") {
                EXPECT_TRUE(IsPosition(coordinates));
            } else if (type == "LineString") {
                ASSERT_GE(coordinates.size(), 2U);
                for (const json& p : coordinates) {
                    ASSERT_TRUE(IsPosition(p)) << p.dump();
                }
            } else {
                ASSERT_EQ(type, "Polygon");
                ++polygons;
                ASSERT_GE(coordinates.size(), 1U);
                for (std::size_t r = 0; r < coordinates.size(); ++r) {
                    const json& ring = coordinates[r];
                    // A closed linear ring of four or more positions; exterior counter-clockwise,
                    // holes clockwise.
                    ASSERT_GE(ring.size(), 4U);
                    for (const json& p : ring) {
                        ASSERT_TRUE(IsPosition(p)) << p.dump();
                    }
                    EXPECT_EQ(ring.front(), ring.back());
                    // The first ring is the exterior and must have a positive area; each later one
                    // is a hole and must not.
                    EXPECT_EQ(SignedArea(ring) > 0.0, r == 0) << r;
                }
            }
            // For outlines the checks of the geometry above are all; the rest of the loop deals
            // with bones.
            if (properties["kind"] != "bone") {
                EXPECT_EQ(properties["kind"], "outline");
                continue;
            }
            ASSERT_EQ(type, "LineString");
            ++bones;
            boneLengths[properties["component"].get<int>()] += properties["length"].get<double>();
            // The bone's ends are its nodes, its radii theirs, and its line string follows the
            // arc closely enough to have the arc's length.
            const json& component = figure["components"][properties["component"].get<int>()];
            const json& a = component["nodes"][properties["a"].get<int>()];
            const json& z = component["nodes"][properties["b"].get<int>()];
            // Equal to the last bit: the GeoJSON uses the coordinates of the JSON as they are,
            // without the half pixel and the turned y axis of the SVG.
            EXPECT_EQ(coordinates.front(), json::array({a["x"], a["y"]}));
            EXPECT_EQ(coordinates.back(), json::array({z["x"], z["y"]}));
            EXPECT_EQ(properties["radius-a"], a["r"]);
            EXPECT_EQ(properties["radius-b"], z["r"]);
            double length = 0.0;
            for (std::size_t i = 1; i < coordinates.size(); ++i) {
                length += std::hypot(
                    coordinates[i][0].get<double>() - coordinates[i - 1][0].get<double>(),
                    coordinates[i][1].get<double>() - coordinates[i - 1][1].get<double>());
            }
            // The length property is that of the line string as written, the sum of its chords,
            // and not that of the ideal arc.
            EXPECT_NEAR(properties["length"].get<double>(), length, 1e-9);
            // The straight distance is right for a bone without a control point; the loop below
            // replaces it with the arc's length if the bone has one.
            double exact = std::hypot(z["x"].get<double>() - a["x"].get<double>(),
                                      z["y"].get<double>() - a["y"].get<double>());
            bool parabolic = false;
            for (const json& b : component["bones"]) {
                if (b["a"] == properties["a"] && b["b"] == properties["b"] &&
                    !b["control"].is_null()) {
                    parabolic = true;
                    exact =
                        ArcLength(a["x"], a["y"], b["control"][0], b["control"][1], z["x"], z["y"]);
                }
            }
            EXPECT_EQ(properties["parabolic"], parabolic);
            // One percent of room for chords being shorter than their arc. The small constant
            // keeps the tolerance above zero for a bone of length zero.
            EXPECT_NEAR(length, exact, 0.01 * exact + 1e-9);
        }
        EXPECT_EQ(bones, figure["stats"]["SkeletonEdges"].get<std::size_t>());
        EXPECT_EQ(polygons, figure["components"].size());

        // The bones of each component add up to the lengths of its branches in the branch
        // table (skeleton-id, then branch-distance in the fourth column).
        std::map<int, double> branchLengths;
        const std::vector<std::string> rows = Lines(ReadFile(Path("s.csv")));
        // The first row is the header, so at least one branch must follow; the loop below
        // therefore starts at 1.
        ASSERT_GT(rows.size(), 1U);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            std::vector<std::string> fields;
            std::istringstream row(rows[i]);
            for (std::string field; std::getline(row, field, ',');) {
                fields.push_back(field);
            }
            ASSERT_GE(fields.size(), 4U) << rows[i];
            // A component can have several branches, each in its own row; operator[] starts a new
            // sum at zero.
            branchLengths[std::stoi(fields[0])] += std::stod(fields[3]);
        }
        // Compared before the loop, because looking up a component without bones in boneLengths
        // would add it with a length of zero.
        ASSERT_EQ(boneLengths.size(), branchLengths.size());
        for (const auto& [component, length] : branchLengths) {
            SCOPED_TRACE(component);
            // Chords within 0.1 pixel of their arcs fall short of them by far less than 0.1 %.
            EXPECT_NEAR(boneLengths[component], length, 1e-3 * length);
        }
    }
}

TEST_F(ToolOutputs, DrawingsTooLargeAreRefusedBeforeTheyAreMade) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    // A blank 4096 x 4096 picture at zoom 64 would be 2^36 pixels: refused from its header.
    QImage blank(4096, 4096, QImage::Format_Mono);
    blank.fill(0);
    ASSERT_TRUE(blank.save(dir.filePath(QStringLiteral("big.png"))));
    struct Case {
        std::vector<std::string> args;
    };
    // The picture has 60 * 40 = 2400 pixels, over the limit of 2000 in the first case. In the
    // third the limit fits the picture exactly, but the external skeleton widens the drawing to
    // the frame and so goes over it.
    for (const Case& c :
         {Case{{"--max-pixels", "2000", "--png", Path("out.png"), picture}},
          Case{{"--zoom", "64", "--png", Path("out.png"), Path("big.png")}},
          Case{{"--external", "--max-pixels", "2400", "--png", Path("out.png"), picture}}}) {
        SCOPED_TRACE(Joined(c.args));
        const RunResult run = RunTool(dir, c.args);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
        // The message has to name the option that sets the limit, so the user knows what to raise.
        EXPECT_NE(run.Err.find("--max-pixels"), std::string::npos) << run.Err;
        EXPECT_EQ(Files(dir).count("out.png"), 0U);
    }
    // The picture alone is 2400 pixels: allowed.
    const RunResult run = RunTool(dir, {"--max-pixels", "2400", "--png", Path("out.png"), picture});
    EXPECT_EQ(run.Exit, 0) << run.Err;
}

TEST_F(ToolOutputs, PruneTakesDecimalsAndHelpGivesUnitsAndGroups) {
    const std::string picture = WriteBmp(dir, QStringLiteral("blobs.bmp"),
                                         TestPictures::Blobs(90, 70, TestPictures::kDefaultSeed));
    // Returns the number of skeleton edges left for a given pruning length. If the run fails, its
    // output can't be parsed and the exception fails the test.
    const auto edges = [&](const char* hair) {
        const RunResult run = RunTool(dir, {"--prune", hair, "--json", "-", picture});
        EXPECT_EQ(run.Exit, 0) << run.Err;
        return json::parse(run.Out)["stats"]["SkeletonEdges"].get<int>();
    };
    const int two = edges("2");
    const int twoAndHalf = edges("2.5");
    const int three = edges("3");
    // Pruning more can't leave more edges, but 2.5 may give the same number as a neighbour. The
    // strict comparison of 2 with 3 proves that the option has an effect on this picture.
    EXPECT_GE(two, twoAndHalf);
    EXPECT_GE(twoAndHalf, three);
    EXPECT_GT(two, three);

    const RunResult help = RunTool(dir, {"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const char* text : {"HAIR pixels", "Input", "Skeleton", "Outputs", "Drawing",
                             "Several pictures", "--threshold", "--invert", "--geojson", "-o",
                             "--with-picture", "--max-pixels", "--name-template", "--quiet"}) {
        EXPECT_NE(help.Out.find(text), std::string::npos) << text;
    }
}

TEST_F(ToolOutputs, ManualPageAndCompletionKnowEveryOption) {
    const RunResult help = RunTool(dir, {"--help"});
    ASSERT_EQ(help.Exit, 0);
    const std::string manual = ReadFile(SKELETON_DOCS_DIR "/skeleton.1");
    const std::string completion = ReadFile(SKELETON_DOCS_DIR "/skeleton.bash-completion");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    // Every option the help lists at the start of a line: "  -o,--output FILE ...".
    static const QRegularExpression option(QStringLiteral("^  (-[a-z],)?(--[a-z-]+)"),
                                           QRegularExpression::MultilineOption);
    int options = 0;
    for (auto it = option.globalMatch(QString::fromStdString(help.Out)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The first capture includes its comma, "-o,", which is chopped off. It is empty for an
        // option without a short form, where nothing may be chopped and the name is skipped.
        for (const QString& name :
             {match.captured(1).chopped(match.captured(1).isEmpty() ? 0 : 1), match.captured(2)}) {
            if (name.isEmpty()) {
                continue;
            }
            ++options;
            // Manual pages write a hyphen in an option as \- and set the name in bold:
            // --max-pixels is looked for as \fB\-\-max\-pixels\fR.
            QString roff = name;
            roff.replace(QLatin1Char('-'), QLatin1String("\\-"));
            EXPECT_NE(manual.find("\\fB" + roff.toStdString() + "\\fR"), std::string::npos)
                << name.toStdString() << " is not in the manual page";
            // The space in front makes the name match at the start of a word, so a short option
            // isn't found in the middle of a long one.
            EXPECT_NE(completion.find(" " + name.toStdString()), std::string::npos)
                << name.toStdString() << " is not completed";
        }
    }
    // Guards against a change in the help's layout that would leave the pattern with few matches
    // or none, and the loop with nothing to check. Short and long names count separately:
    // "-o,--output" makes two.
    EXPECT_GE(options, 28);
}

// Runs the tool with its standard error on a pseudo-terminal (standard output and input on
// /dev/null) and returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& arguments) {
    int terminal = -1;
    // The child starts with its input, output and error all on the new terminal; the parent holds
    // the other end in "terminal".
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        // Input and output are moved to /dev/null, so what the parent reads is standard error
        // alone.
        dup2(null, 0);
        dup2(null, 1);
        // Owns the text that argv points into, so it must not change once the pointers have been
        // taken. The first entry is the program's own name, as usual.
        std::vector<std::string> all = {SKELETON_CLI_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(SKELETON_CLI_PATH, argv.data());
        // Reached only if execv failed. _exit leaves at once, without running the test program's
        // exit handlers or flushing its buffers a second time in the child.
        _exit(127);
    }
    std::string received;
    if (pid < 0) {
        return received;
    }
    char buffer[4096];
    // Everything is read before the child is waited for; the other way round, a child that filled
    // the terminal's buffer would block and never exit.
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // On Linux, reading from a terminal whose other end has been closed gives an error instead
        // of an end of file, so both count as the normal end.
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    // Collects the finished child so that it doesn't stay behind as a zombie.
    waitpid(pid, &status, 0);
    close(terminal);
    return received;
}

TEST_F(ToolOutputs, ABatchShowsItsProgressOnATerminal) {
    std::vector<std::string> args = {"--out-dir", Path("od"), "--json", ".json"};
    for (int k = 0; k < 3; ++k) {
        args.push_back(WriteBmp(dir, QStringLiteral("p%1.bmp").arg(k),
                                TestPictures::Blobs(60, 40, TestPictures::kDefaultSeed + k)));
    }
    const std::string shown = RunOnTerminal(args);
    // The line is rewritten in place and taken away before the summary.
    EXPECT_NE(shown.find("\r\033[K0/3 pictures"), std::string::npos) << shown;
    // \r goes back to the start of the line and \033[K erases it to the end, so each count
    // replaces the one before. The comma after the first finished picture introduces more text,
    // and the next check looks for a remaining time.
    EXPECT_NE(shown.find("\r\033[K1/3 pictures, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[K3/3 pictures"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[Kskeleton: 3 pictures done, 0 failed, "), std::string::npos)
        << shown;
    EXPECT_EQ(Files(dir, QStringLiteral("od")).size(), 3U);

    // The same batch again into the same folder: --quiet must silence the progress line and the
    // summary on a terminal as well.
    args.insert(args.begin(), "--quiet");
    EXPECT_EQ(RunOnTerminal(args), "");
}

}  // namespace
