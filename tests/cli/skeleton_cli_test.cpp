// The command-line tool, run as a process on pictures written to a temporary folder: exit
// statuses, the JSON document against the figure computed in this process, statistics lines,
// SVG and PNG outputs, failures that must leave no partial file, and parallel runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "adjacency/span_tree.h"
#include "platform/qt_picture.h"
#include "raster/bit_map.h"
#include "skeleton/branches.h"
#include "skeleton/pol_figure.h"
#include "support/pictures.h"
#include "tool_runner.h"

namespace {

using nlohmann::ordered_json;
using SIMSET::FirstOf;
using SIMSET::SucOf;
using StructureSkel::TBone;
using StructureSkel::TConnected;
using StructureSkel::TNode;
using StructureTD::Point;
using StructureTD::TContour;
using TestPictures::Raster;
using namespace ToolRunner;

// The figure the tool computes for a picture, computed here with the same phases.
std::unique_ptr<TPolFigure> Reference(const std::string& path, bool external, int prune) {
    // The loaded picture is dereferenced unchecked, so the path must name a readable picture. The
    // tests call this after the tool has exited with 0 on the same file.
    const auto picture = QtPicture::load(QString::fromStdString(path));
    const std::vector<std::uint8_t> raster = BitMap::BuildRaster(*picture);
    // The constructor takes the height before the width, and swapping the two would misread any
    // raster that is not square.
    auto figure =
        std::make_unique<TPolFigure>(raster.data(), picture->Height(), picture->Width(), 20.0);
    // The external figure is the complement, so the inversion comes first, and the span tree and
    // the component grouping are then built on the inverted contours before the skeleton is
    // computed.
    if (external) {
        figure->Invert();
        SpanTree::BuildSpanTree(figure.get());
        figure->GroupComponents();
    }
    figure->ComputeSkeleton();
    // A negative value means that pruning is left out, as when the tool gets no --prune option.
    // Zero would still call the pruning phase.
    if (prune >= 0) {
        figure->PruneSkeleton(prune);
    }
    return figure;
}

// GoogleTest constructs a new fixture object for each test, so each one starts with its own empty
// folder and may reuse file names such as ring.bmp.
class CliTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Builds the name only; the file need not exist, which is why tests can also use it for
    // missing pictures and for outputs still to be written.
    std::string Path(const char* name) const {
        return dir.filePath(QLatin1String(name)).toStdString();
    }

    // Deletes the folder with its contents when the fixture is destroyed, so the tests do no
    // clean-up of their own.
    QTemporaryDir dir;
};

// Runs the tool, rebuilds the figure in this process with Reference and walks both in parallel:
// contours first, because components refer to them by index, then the nodes and bones of each
// component.
TEST_F(CliTest, JsonHasTheKeysInOrderAndMatchesTheFigure) {
    struct Case {
        const char* name;
        bool external;
        int prune;
    };
    // The cases write the same ring.bmp and ring.json, so each round replaces the files of the one
    // before. A prune value of -1 stands for no option.
    for (const Case& c :
         {Case{"internal", false, -1}, Case{"pruned", false, 2}, Case{"external", true, -1}}) {
        SCOPED_TRACE(c.name);
        const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
        std::vector<std::string> args = {"--json", Path("ring.json"), picture};
        if (c.external) {
            // Options are inserted in front so that the picture stays the last argument.
            args.insert(args.begin(), "--external");
        }
        if (c.prune >= 0) {
            args.insert(args.begin(), {"--prune", std::to_string(c.prune)});
        }
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        // ordered_json keeps the keys as they stand in the document; the default json type sorts
        // them, and the order checks below would then mean nothing.
        const ordered_json json = ordered_json::parse(ReadFile(Path("ring.json")));
        const auto figure = Reference(picture, c.external, c.prune);

        EXPECT_EQ(Keys(json), (std::vector<std::string>{"width", "height", "external", "contours",
                                                        "components", "stats", "times"}));
        EXPECT_EQ(json["width"], 60);
        EXPECT_EQ(json["height"], 40);
        EXPECT_EQ(json["external"], c.external);
        EXPECT_EQ(Keys(json["stats"]),
                  (std::vector<std::string>{
                      "BitmapWidth", "BitmapHeight", "Outlines", "PolygonVertices",
                      "ConnectedComponents", "SkeletonNodes", "SkeletonEdges"}));
        EXPECT_EQ(Keys(json["times"]),
                  (std::vector<std::string>{"TracingTime", "SpanTreeTime", "SkeletonTime",
                                            "PruningTime", "TotalTime"}));
        const ordered_json& stats = json["stats"];
        // The external skeleton's counts are those of the complement inside its frame.
        int outlines = 0;
        int vertices = 0;
        // Walks the intrusive list: FirstOf gives null for an empty list and SucOf gives null
        // after the last element, so an empty figure leaves both counts at zero.
        for (const TContour* k = FirstOf<TContour>(&figure->Contours); k != nullptr;
             k = SucOf<TContour>(k)) {
            ++outlines;
            vertices += k->Points.Cardinal();
        }
        // For the external case the expected count comes from walking the lists, not from the
        // figure's own Outlines field; the vertices and components below are handled likewise.
        EXPECT_EQ(stats["Outlines"], c.external ? outlines : figure->Outlines);
        EXPECT_EQ(stats["PolygonVertices"], c.external ? vertices : figure->PolygonVertices);
        EXPECT_EQ(stats["ConnectedComponents"],
                  c.external ? figure->Components.Cardinal() : figure->ConnectedComponents);
        EXPECT_EQ(stats["SkeletonNodes"], figure->SkeletonNodes);
        EXPECT_EQ(stats["SkeletonEdges"], figure->SkeletonEdges);
        const ordered_json& times = json["times"];
        // Milliseconds with three decimals: the total is the sum of the four up to their rounding.
        EXPECT_NEAR(times["TotalTime"].get<double>(),
                    times["TracingTime"].get<double>() + times["SpanTreeTime"].get<double>() +
                        times["SkeletonTime"].get<double>() + times["PruningTime"].get<double>(),
                    0.0025);
        // Matched against the raw text because parsing drops trailing zeros: 1.500 and 1.5 give
        // the same double. The pattern also expects no space after the colon and another key after
        // this one.
        static const QRegularExpression threeDecimals(
            QStringLiteral("\"SkeletonTime\":[0-9]+\\.[0-9]{3},"));
        EXPECT_TRUE(threeDecimals.match(QString::fromStdString(ReadFile(Path("ring.json"))))
                        .hasMatch());

        // Contours in Contours order, every point exactly as the figure holds it.
        const ordered_json& contours = json["contours"];
        // Remembers the position of each contour by its address, so that the outer and hole
        // indices of the components can be checked further down.
        std::map<const TContour*, int> contourIndex;
        int i = 0;
        for (const TContour* k = FirstOf<TContour>(&figure->Contours); k != nullptr;
             k = SucOf<TContour>(k), ++i) {
            // Fatal, because indexing a const JSON array past its end is undefined behaviour. The
            // same guard stands before the other indexed reads in these loops.
            ASSERT_LT(i, static_cast<int>(contours.size()));
            contourIndex[k] = i;
            const ordered_json& contour = contours[i];
            EXPECT_EQ(Keys(contour), (std::vector<std::string>{"hole", "frame", "points"}));
            EXPECT_EQ(contour["hole"], k->Hole);
            EXPECT_EQ(contour["frame"], k->Frame);
            int j = 0;
            for (const Point* p = FirstOf<Point>(&k->Points); p != nullptr;
                 p = SucOf<Point>(p), ++j) {
                ASSERT_LT(j, static_cast<int>(contour["points"].size()));
                // Compared for equality, not nearness: the text must carry enough digits for the
                // double to survive the round trip.
                EXPECT_EQ(contour["points"][j][0].get<double>(), p->X);
                EXPECT_EQ(contour["points"][j][1].get<double>(), p->Y);
            }
            // The loop catches points missing from the JSON; this catches surplus ones, since j
            // now holds the number of points in the figure.
            EXPECT_EQ(j, static_cast<int>(contour["points"].size()));
        }
        EXPECT_EQ(i, static_cast<int>(contours.size()));
        int frames = 0;
        for (const ordered_json& contour : contours) {
            frames += contour["frame"].get<bool>() ? 1 : 0;
        }
        // Inverting adds a single frame contour around the complement, while the internal figure
        // has none.
        EXPECT_EQ(frames, c.external ? 1 : 0);

        // Components with their indices, nodes in Nodes order and bones by node index; every
        // double reads back exactly.
        const ordered_json& components = json["components"];
        std::size_t nodes = 0;
        std::size_t bones = 0;
        int m = 0;
        for (const TConnected* k = FirstOf<TConnected>(&figure->Components); k != nullptr;
             k = SucOf<TConnected>(k), ++m) {
            ASSERT_LT(m, static_cast<int>(components.size()));
            const ordered_json& component = components[m];
            EXPECT_EQ(Keys(component),
                      (std::vector<std::string>{"outer", "holes", "nodes", "bones"}));
            EXPECT_EQ(component["outer"], contourIndex[k->Outer]);
            // Follows the index back into the contour array: the outer boundary of a component
            // must not be marked as a hole.
            EXPECT_FALSE(contours[component["outer"].get<int>()]["hole"].get<bool>());
            ASSERT_EQ(component["holes"].size(), k->Holes.size());
            for (std::size_t h = 0; h < k->Holes.size(); ++h) {
                EXPECT_EQ(component["holes"][h], contourIndex[k->Holes[h]]);
            }
            // Declared per component, so node numbering restarts at 0 in each one and the ends of
            // a bone refer to nodes of its own component.
            std::map<const TNode*, int> nodeIndex;
            int n = 0;
            for (const TNode* node = FirstOf<TNode>(&k->Nodes); node != nullptr;
                 node = SucOf<TNode>(node), ++n) {
                ASSERT_LT(n, static_cast<int>(component["nodes"].size()));
                nodeIndex[node] = n;
                const ordered_json& jn = component["nodes"][n];
                EXPECT_EQ(Keys(jn), (std::vector<std::string>{"x", "y", "r"}));
                EXPECT_EQ(jn["x"].get<double>(), node->X());
                EXPECT_EQ(jn["y"].get<double>(), node->Y());
                EXPECT_EQ(jn["r"].get<double>(), node->R());
            }
            int b = 0;
            for (const TBone* bone = FirstOf<TBone>(&k->Bones); bone != nullptr;
                 bone = SucOf<TBone>(bone), ++b) {
                ASSERT_LT(b, static_cast<int>(component["bones"].size()));
                const ordered_json& jb = component["bones"][b];
                EXPECT_EQ(Keys(jb), (std::vector<std::string>{"a", "b", "control"}));
                EXPECT_EQ(jb["a"], nodeIndex[bone->Node1]);
                EXPECT_EQ(jb["b"], nodeIndex[bone->Node2]);
                // The control key is present for every bone, as the key check above demands. A
                // bone without a control point holds null there, the others an x, y pair.
                if (!bone->HasControl) {
                    EXPECT_TRUE(jb["control"].is_null());
                } else {
                    EXPECT_EQ(jb["control"][0].get<double>(), bone->Control.X);
                    EXPECT_EQ(jb["control"][1].get<double>(), bone->Control.Y);
                }
            }
            // Summed over all components, because the statistics give the totals for the whole
            // figure.
            nodes += component["nodes"].size();
            bones += component["bones"].size();
        }
        EXPECT_EQ(m, static_cast<int>(components.size()));
        EXPECT_EQ(nodes, stats["SkeletonNodes"].get<std::size_t>());
        EXPECT_EQ(bones, stats["SkeletonEdges"].get<std::size_t>());
        // Without this, two empty skeletons would agree and the comparison would pass without
        // having tested anything.
        EXPECT_GT(nodes, 0U);
    }
}

// Picture rows count downwards from the top while Y counts upwards from the bottom row, so in 10
// rows row r lies at Y = 9 - r: rows 0 to 3 become 9 to 6.
TEST_F(CliTest, JsonCoordinatesGrowUpwardsFromTheBottomRow) {
    // A bar in the top four rows of a 10-row picture lies at Y 6..9 in the figure's frame.
    const std::string picture =
        WriteBmp(dir, QStringLiteral("top.bmp"),
                 Raster{"##########", "##########", "##########", "##########", "..........",
                        "..........", "..........", "..........", "..........", ".........."});
    // A dash as the output name sends the JSON to standard output, so it is parsed from the
    // captured text and no file is read.
    const RunResult run = RunTool(dir, {"--no-skeleton", "--json", "-", picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const ordered_json json = ordered_json::parse(run.Out);
    ASSERT_EQ(json["contours"].size(), 1U);
    for (const ordered_json& point : json["contours"][0]["points"]) {
        EXPECT_GE(point[1].get<double>(), 6.0);
        EXPECT_LE(point[1].get<double>(), 9.0);
    }
    // Leaving out the skeleton still yields the component with its contours; its node list is
    // present but empty.
    EXPECT_TRUE(json["components"][0]["nodes"].empty());
    EXPECT_EQ(json["stats"]["SkeletonNodes"], 0);
}

// Both outputs come from one run, the rows on standard output and the JSON in a file, so the
// counts in one can be checked against the other.
TEST_F(CliTest, StatsPrintsTheStatisticsRows) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    const RunResult run = RunTool(dir, {"--stats", "--json", Path("ring.json"), picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    const std::vector<std::string> labels = {
        "Bitmap size (pixels)", "Outlines",          "Polygon vertices",  "Connected components",
        "Skeleton nodes",       "Skeleton bones",    "Tracing time (ms)", "Span tree time (ms)",
        "Skeleton time (ms)",   "Pruning time (ms)", "Total time (ms)",   "Freeing time (ms)"};
    // Fatal because the loop below indexes the lines by label; the full output is printed on
    // failure to show which row is missing or extra.
    ASSERT_EQ(lines.size(), labels.size()) << run.Out;
    const ordered_json stats = ordered_json::parse(ReadFile(Path("ring.json")))["stats"];
    const std::vector<std::string> values = {
        "60x40",
        std::to_string(stats["Outlines"].get<int>()),
        std::to_string(stats["PolygonVertices"].get<int>()),
        std::to_string(stats["ConnectedComponents"].get<int>()),
        std::to_string(stats["SkeletonNodes"].get<int>()),
        std::to_string(stats["SkeletonEdges"].get<int>())};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        const std::string prefix = labels[i] + ": ";
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0U) << lines[i];
        const std::string value = lines[i].substr(prefix.size());
        // The first six rows are the size and the counts, which have known values. The other six
        // are times, which differ from run to run, so only their form is checked.
        if (i < values.size()) {
            EXPECT_EQ(value, values[i]);
        } else {
            // Milliseconds with three decimals.
            ASSERT_GE(value.size(), 5U) << value;
            // Three decimals put the point fourth from the end. The shortest valid text, 0.000,
            // has five characters and its point at index 5 - 4 = 1.
            EXPECT_EQ(value[value.size() - 4], '.') << value;
            EXPECT_EQ(value.find_first_not_of("0123456789."), std::string::npos) << value;
        }
    }
    // Fixed numbers, since the comparison with the JSON would also pass if both outputs were wrong
    // in the same way: three outlines in two components, as a ring with its hole and a separate
    // bar give.
    EXPECT_EQ(values[1], "3");
    EXPECT_EQ(values[3], "2");
}

TEST_F(CliTest, PicturesThatCannotBeReadFailWithTheirName) {
    QFile text(dir.filePath(QStringLiteral("text.bmp")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture\n");
    // Closing flushes the text to disk before the tool, a separate process, opens the file.
    text.close();
    struct Case {
        const char* name;
        std::string file;
    };
    // One file is absent and the other exists but holds no picture. Both must end alike: status 1,
    // a single line naming the file, and no JSON output.
    for (const Case& c :
         {Case{"missing", Path("missing.bmp")}, Case{"not a picture", Path("text.bmp")}}) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunTool(dir, {"--json", Path("out.json"), c.file});
        EXPECT_EQ(run.Exit, 1);
        EXPECT_NE(run.Err.find(c.file), std::string::npos) << run.Err;
        EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
        EXPECT_EQ(Files(dir).count("out.json"), 0U);
    }
}

TEST_F(CliTest, AnUnwritableOutputLeavesNoFile) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    // A regular file cannot hold other files, so nothing can be written below it.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Taken after the picture and the blocker are in place, so any difference later comes from the
    // tool.
    const std::set<std::string> before = Files(dir);
    // One output is impossible and the other is fine: the run reports failure, yet the PNG must
    // still be written.
    const RunResult run =
        RunTool(dir, {"--json", Path("blocker") + "/out.json", "--png", Path("ring.png"), picture});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("out.json"), std::string::npos) << run.Err;
    std::set<std::string> expected = before;
    expected.insert("ring.png");
    // Comparing the whole set of names also catches a leftover temporary file under an unexpected
    // name.
    EXPECT_EQ(Files(dir), expected);
}

TEST_F(CliTest, AnOutputReplacesTheOldFileWhole) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    QFile old(dir.filePath(QStringLiteral("ring.json")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // If any of these bytes stayed behind the new document, the parser would throw on the trailing
    // text.
    old.write(std::string(100000, 'x').c_str());
    old.close();
    const RunResult run = RunTool(dir, {"--json", Path("ring.json"), picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(ordered_json::parse(ReadFile(Path("ring.json")))["width"], 60);
    // An exact set, so a temporary file left over from the replacement would fail the test too.
    EXPECT_EQ(Files(dir), (std::set<std::string>{"ring.bmp", "ring.json"}));
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndOneLine) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    // Covers an unknown option, no arguments, values out of range, an unknown layer name, pruning
    // without a skeleton, two outputs competing for standard output, one JSON file for two
    // pictures, and the same picture given twice, where both results would be named ring.bmp.json.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus", picture},
        {},
        {"--prune", "101", picture},
        {"--holes", "-1", picture},
        {"--holes", "10001", picture},
        {"--zoom", "0", picture},
        {"--view", "polyline,bones", picture},
        {"--no-skeleton", "--prune", "2", picture},
        {"--json", "-", "--svg", "-", picture},
        {"--json", "-", "--stats", picture},
        {"--json", Path("a.json"), picture, picture},
        {"--out-dir", Path("out"), "--json", ".json", picture, picture},
        {"-j", "0", picture},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        // Names the failing command line in the message; the case without arguments shows an empty
        // trace.
        SCOPED_TRACE(joined);
        const RunResult run = RunTool(dir, args);
        // Status 2 is for a wrong command line, as distinct from status 1 for a picture or an
        // output that fails.
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(Lines(run.Err).size(), 1U) << run.Err;
        EXPECT_TRUE(run.Out.empty());
    }
    // Checked once after all cases: several of them name output files, and a rejected command line
    // must not have created any.
    EXPECT_EQ(Files(dir), (std::set<std::string>{"ring.bmp"}));
}

TEST_F(CliTest, HelpAndVersion) {
    RunResult run = RunTool(dir, {"--help"});
    EXPECT_EQ(run.Exit, 0);
    for (const char* option :
         {"--external", "--prune", "--holes", "--gray", "--no-skeleton", "--svg", "--png", "--json",
          "--view", "--zoom", "--stats", "--out-dir", "-j", "--version"}) {
        EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    }
    run = RunTool(dir, {"--version"});
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Out.rfind("skeleton ", 0), 0U) << run.Out;
}

// The missing picture stands between two good ones, so the test also shows that the run goes on
// after a failure and still ends with status 1.
TEST_F(CliTest, SeveralPicturesOneBadTheOthersWritten) {
    const std::string a = WriteBmp(dir, QStringLiteral("a.bmp"), RingAndBar());
    const std::string b = WriteBmp(dir, QStringLiteral("b.bmp"),
                                   Raster{"......", ".####.", ".####.", ".####.", "......"});
    const RunResult run = RunTool(dir, {"--out-dir", Path("out"), "--json", ".json", "--svg",
                                        "-skeleton.svg", "--stats", a, Path("missing.bmp"), b});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("missing.bmp"), std::string::npos) << run.Err;
    // Each output named after the whole picture file name and the option's value.
    EXPECT_EQ(Files(dir, QStringLiteral("out")),
              (std::set<std::string>{"a.bmp.json", "a.bmp-skeleton.svg", "b.bmp.json",
                                     "b.bmp-skeleton.svg"}));
    // The statistics of the pictures that were processed, in the order of the pictures.
    const std::vector<std::string> lines = Lines(run.Out);
    // Each processed picture gives 13 lines, its name and 12 statistics rows, and one blank line
    // separates the two blocks: 2 * 13 + 1 = 27. The missing picture adds none.
    ASSERT_EQ(lines.size(), 2U * 13U + 1U) << run.Out;
    EXPECT_EQ(lines[0], "Picture: " + a);
    EXPECT_EQ(lines[1], "Bitmap size (pixels): 60x40");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "Picture: " + b);
    EXPECT_EQ(lines[15], "Bitmap size (pixels): 6x5");
}

TEST_F(CliTest, ParallelRunsGiveTheSameFigures) {
    std::vector<std::string> pictures;
    for (int k = 0; k < 6; ++k) {
        // A different seed for each picture, so a result stored under another picture's name would
        // show up as a difference.
        const std::uint32_t seed = TestPictures::kDefaultSeed + static_cast<std::uint32_t>(k);
        pictures.push_back(
            WriteBmp(dir, QStringLiteral("p%1.bmp").arg(k), TestPictures::Blobs(120, 90, seed)));
    }
    // Both runs share every argument but the job count and the output folder, so a difference in
    // the results can come only from running in parallel.
    auto run = [&](const char* jobs, const char* out) {
        std::vector<std::string> args = {"-j",        jobs,      "--prune", "2",
                                         "--out-dir", Path(out), "--json",  ".json"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        return RunTool(dir, args);
    };
    const RunResult serial = run("1", "serial");
    const RunResult parallel = run("3", "parallel");
    ASSERT_EQ(serial.Exit, 0) << serial.Err;
    ASSERT_EQ(parallel.Exit, 0) << parallel.Err;
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const QString name = QStringLiteral("/p%1.bmp.json").arg(k);
        ordered_json one = ordered_json::parse(ReadFile(Path("serial") + name.toStdString()));
        ordered_json two = ordered_json::parse(ReadFile(Path("parallel") + name.toStdString()));
        // Times vary between runs even for equal figures, so they are removed before the documents
        // are compared whole.
        one.erase("times");
        two.erase("times");
        EXPECT_EQ(one, two);
        // Guards against six empty skeletons, which would compare equal as well.
        EXPECT_GT(one["stats"]["SkeletonNodes"].get<int>(), 0);
    }
}

TEST_F(CliTest, SvgIsWellFormedWithThePictureAndTheDrawing) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    const RunResult run = RunTool(dir, {"--zoom", "2", "--with-picture", "--svg", "-", picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    QXmlStreamReader xml(QByteArray::fromStdString(run.Out));
    int images = 0;
    int shapes = 0;
    QString root;
    // The reader also reports the end when it meets an error, so malformed XML leaves the loop
    // early and is caught by the hasError check after it.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            // The root name is still empty at the first start element only, so the size is checked
            // on the outermost element: the 60 by 40 view box stays in pixels while the width is
            // 60 * 2 = 120.
            if (root.isEmpty()) {
                root = xml.name().toString();
                // Picture pixels, shown at the zoom.
                EXPECT_EQ(xml.attributes().value(QLatin1String("viewBox")).toString(),
                          QStringLiteral("0 0 60 40"));
                EXPECT_EQ(xml.attributes().value(QLatin1String("width")).toString(),
                          QStringLiteral("120px"));
            }
            if (xml.name() == QLatin1String("image")) {
                ++images;
            } else if (xml.name() == QLatin1String("polyline") ||
                       xml.name() == QLatin1String("path")) {
                ++shapes;
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, QStringLiteral("svg"));
    // The single image element is the picture that --with-picture asks for; the drawing itself
    // counts as polylines and paths.
    EXPECT_EQ(images, 1);
    EXPECT_GT(shapes, 0);
}

// Counts of the pixels within 64 levels of the colours the drawing uses: the antialiased pen
// covers most pixels it crosses only in part.
struct Colours {
    int Lime = 0;
    int Red = 0;
    int Gray = 0;
};

// Black and white pixels count for none of the colours, since each is at least 127 levels away in
// some channel; the picture itself therefore adds nothing to the counts.
Colours Count(const QImage& image) {
    Colours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            auto near = [c](int r, int g, int b) {
                // All three channels must be near. Lime covering half a white pixel gives about
                // (128, 255, 128), whose red is 128 levels off, so such a pixel is left out.
                return std::abs(qRed(c) - r) <= 64 && std::abs(qGreen(c) - g) <= 64 &&
                       std::abs(qBlue(c) - b) <= 64;
            };
            colours.Lime += near(0, 255, 0);
            colours.Red += near(255, 0, 0);
            colours.Gray += near(128, 128, 128);
        }
    }
    return colours;
}

TEST_F(CliTest, PngIsThePictureTimesTheZoomWithTheChosenLayers) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    struct Case {
        const char* zoom;
        const char* view;
        int width, height;
        bool lime, red, gray;
    };
    // The expected size is 60 by 40 times the zoom, so 0.25 gives 15 by 10. The polyline layer
    // shows as lime, the skeleton as red and the circles as gray; a null view leaves the option
    // out and expects the first two.
    for (const Case& c : {Case{"1", nullptr, 60, 40, true, true, false},
                          Case{"2", "polyline", 120, 80, true, false, false},
                          Case{"4", "skeleton,circles", 240, 160, false, true, true},
                          Case{"0.5", "none", 30, 20, false, false, false},
                          Case{"0.25", "circles", 15, 10, false, false, true}}) {
        SCOPED_TRACE(std::string(c.zoom) + " " + (c.view != nullptr ? c.view : "default"));
        std::vector<std::string> args = {"--zoom", c.zoom, "--png", Path("ring.png"), picture};
        if (c.view != nullptr) {
            args.insert(args.begin(), {"--view", c.view});
        }
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        // Every case writes to the same name, so the image is loaded anew after each run; an
        // unreadable file gives a null image.
        const QImage png(dir.filePath(QStringLiteral("ring.png")));
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.width(), c.width);
        EXPECT_EQ(png.height(), c.height);
        const Colours colours = Count(png);
        // Only presence is compared, because the number of matching pixels depends on the zoom and
        // on antialiasing.
        EXPECT_EQ(colours.Lime > 0, c.lime);
        EXPECT_EQ(colours.Red > 0, c.red);
        EXPECT_EQ(colours.Gray > 0, c.gray);
        if (c.view != nullptr && std::string(c.view) == "none") {
            // Only the picture, stretched: its top-left pixel is background, its centre row
            // crosses the ring.
            EXPECT_EQ(png.pixel(0, 0), qRgb(255, 255, 255));
            // At zoom 0.5 this pixel comes from around column 2 / 0.5 = 4 and row 10 / 0.5 = 20,
            // half-way down the 40 rows.
            EXPECT_EQ(png.pixel(2, 10), qRgb(0, 0, 0));
        }
    }
}

TEST_F(CliTest, GrayDecidesTheFigureOfPicturesWithMoreColours) {
    // A rectangle of gray level 100 on white, as a colour PNG.
    QImage image(30, 16, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    for (int y = 3; y < 13; ++y) {
        for (int x = 5; x < 25; ++x) {
            // The channels differ, which makes this a real colour, but their mean is (90 + 100 +
            // 110) / 3 = 100.
            image.setPixel(x, y, qRgb(90, 100, 110));
        }
    }
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("gray.png")), "PNG"));
    struct Case {
        const char* gray;
        int outlines;
    };
    // A pixel belongs to the figure when its level is below the threshold: 100 is not below 100,
    // so no outline is found, but it is below 101. Nothing is below 0, and the default threshold
    // takes the rectangle in.
    for (const Case& c : {Case{nullptr, 1}, Case{"100", 0}, Case{"101", 1}, Case{"0", 0}}) {
        SCOPED_TRACE(c.gray != nullptr ? c.gray : "default");
        std::vector<std::string> args = {"--no-skeleton", "--json", "-", Path("gray.png")};
        if (c.gray != nullptr) {
            args.insert(args.begin(), {"--gray", c.gray});
        }
        const RunResult run = RunTool(dir, args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(ordered_json::parse(run.Out)["stats"]["Outlines"], c.outlines);
    }
}

}  // namespace

namespace {

// The expected table is built in this process from a figure pruned with the same value, 2, and
// must equal the file character for character.
TEST_F(CliTest, CsvIsTheBranchTableOfTheSameFigure) {
    const std::string picture = WriteBmp(dir, QStringLiteral("ring.bmp"), RingAndBar());
    const RunResult run = RunTool(dir, {"--prune", "2", "--csv", Path("ring.csv"), picture});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const auto figure = Reference(picture, false, 2);
    EXPECT_EQ(ReadFile(Path("ring.csv")), Branches::ToCsv(Branches::BranchTable(*figure)));
    // Pins the start of the header as fixed text, because the comparison above uses the ToCsv
    // function for its expected value and would follow a change of the column names.
    EXPECT_EQ(ReadFile(Path("ring.csv")).rfind("skeleton-id,node-id-src,", 0), 0u);
}

}  // namespace
