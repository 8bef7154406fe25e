// The pipeline: settings limits, picture sizes, the phases it runs against the same phases run by
// hand, progress and cancelling, and the statistics rows.

#include "skeleton/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "adjacency/span_tree.h"
#include "support/pictures.h"
#include "support/pictures_families.h"
#include "support/pictures_scenes.h"

namespace {

using Pipeline::Phase;
using Pipeline::Settings;
using TestPictures::Raster;

// A ring with a bar: a hole, a cycle and end branches, so pruning and inversion change something.
Raster RingAndBar() {
    // The ring is 8 by 8 pixels around an opening of 4 by 4; the bar is two pixels high and sticks
    // out 8 pixels to the right. The empty comments at the row ends keep the formatter from
    // joining the rows.
    return Raster{
        "..................",  //
        ".########.........",  //
        ".########.........",  //
        ".##....##.........",  //
        ".##....##########.",  //
        ".##....##########.",  //
        ".##....##.........",  //
        ".########.........",  //
        ".########.........",  //
        "..................",
    };
}

// A coarse fingerprint of a figure: equal counts do not prove equal geometry. Tests that need more
// compare NodeValues or GraphOf.
struct Counts {
    int Outlines, Components, Nodes, Edges;
    bool operator==(const Counts&) const = default;
};

Counts CountsOf(const TPolFigure& f) {
    // The order must follow the declaration of Counts. The four fields are all int, so swapped
    // values would compile.
    return {f.Outlines, f.Components.Cardinal(), f.SkeletonNodes, f.SkeletonEdges};
}

TEST(PipelineSettingsTest, LimitsAreCheckedWithTheValueNamed) {
    struct Case {
        const char* name;
        Settings settings;
        const char* error;
    };
    // Starts from the defaults and changes one setting, so a refusal can only concern the value
    // under test.
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    // The limits belong to the allowed range: 100 passes and 100.5 does not, 256 threads pass and
    // 257 do not. NaN needs its own case because it compares false with both limits: a check
    // written as "below 0 or above 100" would let it through.
    const std::vector<Case> cases = {
        {"defaults", Settings{}, ""},
        {"hair 2.5", with([](Settings& s) { s.Prune = 2.5; }), ""},
        {"hair 100", with([](Settings& s) { s.Prune = 100.0; }), ""},
        {"hair 100.5", with([](Settings& s) { s.Prune = 100.5; }),
         "hair threshold 100.5 is not within 0 to 100"},
        {"hair -1", with([](Settings& s) { s.Prune = -1.0; }),
         "hair threshold -1 is not within 0 to 100"},
        {"hair NaN", with([](Settings& s) { s.Prune = std::nan(""); }),
         "hair threshold nan is not within 0 to 100"},
        {"holes 10001", with([](Settings& s) { s.Holes = 10001; }),
         "hole threshold 10001 is not within 0 to 10000"},
        {"holes 0", with([](Settings& s) { s.Holes = 0; }), ""},
        {"gray 257", with([](Settings& s) { s.Gray = 257; }),
         "gray threshold 257 is not within 0 to 256"},
        {"gray -1", with([](Settings& s) { s.Gray = -1; }),
         "gray threshold -1 is not within 0 to 256"},
        {"threads 0", with([](Settings& s) { s.Threads = 0; }), ""},
        {"threads 256", with([](Settings& s) { s.Threads = 256; }), ""},
        {"threads 257", with([](Settings& s) { s.Threads = 257; }),
         "thread count 257 is not within 0 to 256"},
        {"threads -1", with([](Settings& s) { s.Threads = -1; }),
         "thread count -1 is not within 0 to 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pipeline::CheckSettings(c.settings), c.error);
    }
    // Other tests depend on these defaults: the figure traced by hand below is given 20.0 to match
    // Holes. A Prune without a value means that no pruning is run, which is different from a
    // threshold of 0.
    EXPECT_EQ(Settings{}.Holes, 20);
    EXPECT_EQ(Settings{}.Gray, 128);
    EXPECT_FALSE(Settings{}.Prune.has_value());
}

TEST(PipelineSettingsTest, PictureSizesUpToTheLimitsPass) {
    // An empty picture is accepted, while a negative side is refused.
    EXPECT_EQ(Pipeline::CheckPictureSize(0, 0), "");
    EXPECT_EQ(Pipeline::CheckPictureSize(kMaxPictureSide, 4096), "");
    EXPECT_NE(Pipeline::CheckPictureSize(kMaxPictureSide + 1, 1), "");
    EXPECT_NE(Pipeline::CheckPictureSize(1, kMaxPictureSide + 1), "");
    // Each side is within its own limit here, yet the size is refused, whereas the greatest side
    // with 4096 passes: the product of the sides is limited too.
    EXPECT_NE(Pipeline::CheckPictureSize(kMaxPictureSide, kMaxPictureSide), "");
    EXPECT_NE(Pipeline::CheckPictureSize(-1, 5), "");
}

TEST(PipelineRunTest, RefusedSettingsGiveNoFigureAndTheReason) {
    const Raster raster = RingAndBar();
    Settings settings;
    settings.Holes = -5;
    const Pipeline::Result result =
        Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
    // A refusal and a cancel both come back without a figure. Cancelled and Error tell them apart.
    EXPECT_EQ(result.Figure, nullptr);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_EQ(result.Error, "hole threshold -5 is not within 0 to 10000");
}

// Run gives the figure of the phases run one by one, as the window's commands run them.
TEST(PipelineRunTest, SameFigureAsThePhasesRunByHand) {
    const Raster raster = RingAndBar();
    struct Case {
        const char* name;
        bool external;
        std::optional<double> prune;
        bool noSkeleton;
    };
    for (const Case& c :
         {Case{"internal", false, std::nullopt, false}, Case{"pruned", false, 2.5, false},
          Case{"external", true, 1.0, false}, Case{"tracing only", false, std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.External = c.external;
        settings.Prune = c.prune;
        settings.NoSkeleton = c.noSkeleton;
        const Pipeline::Result run =
            Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
        ASSERT_NE(run.Figure, nullptr) << run.Error;

        // 20.0 is the default hole threshold that Run takes from its settings; another value could
        // keep other holes and change the counts.
        TPolFigure byHand(raster.Data(), raster.Height, raster.Width, 20.0);
        if (!c.noSkeleton) {
            if (c.external) {
                // The order matters: inverting swaps figure and background, so the span tree and
                // the components made while tracing no longer fit. Both are rebuilt before the
                // skeleton is computed from them. The internal skeleton uses them as tracing left
                // them.
                byHand.Invert();
                SpanTree::BuildSpanTree(&byHand);
                byHand.GroupComponents();
            }
            byHand.ComputeSkeleton();
            if (c.prune) byHand.PruneSkeleton(*c.prune);
        }
        EXPECT_EQ(CountsOf(*run.Figure), CountsOf(byHand));
        EXPECT_EQ(run.Figure->HasSkeleton, !c.noSkeleton);

        const Pipeline::Statistics& s = run.Stats;
        EXPECT_EQ(s.BitmapWidth, raster.Width);
        EXPECT_EQ(s.BitmapHeight, raster.Height);
        EXPECT_EQ(s.Outlines, byHand.Outlines);
        EXPECT_EQ(s.SkeletonNodes, byHand.SkeletonNodes);
        EXPECT_EQ(s.SkeletonEdges, byHand.SkeletonEdges);
        for (double ms : {s.TracingMs, s.SpanTreeMs, s.SkeletonMs, s.PruningMs}) EXPECT_GE(ms, 0.0);
        // The total is the sum of the four phases and not a clock reading of its own, so time
        // spent between phases does not appear in it.
        EXPECT_DOUBLE_EQ(s.TotalMs, s.TracingMs + s.SpanTreeMs + s.SkeletonMs + s.PruningMs);
        if (c.noSkeleton) {
            // A phase that did not run must report exactly 0, not some small measured time.
            EXPECT_EQ(s.SkeletonMs, 0.0);
        }
        if (!c.prune) {
            EXPECT_EQ(s.PruningMs, 0.0);
        }
    }
}

// Every node of every component in order, centre and radius: equal lists mean the same
// skeleton, as far as the nodes go, to the bit.
std::vector<double> NodeValues(const TPolFigure& figure) {
    std::vector<double> values;
    for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&figure.Components); c != nullptr;
         c = SIMSET::SucOf<StructureSkel::TConnected>(c))
        for (auto* node = SIMSET::FirstOf<StructureSkel::TNode>(&c->Nodes); node != nullptr;
             node = SIMSET::SucOf<StructureSkel::TNode>(node)) {
            values.push_back(node->X());
            values.push_back(node->Y());
            values.push_back(node->R());
        }
    return values;
}

// A picture run as it is (traced on its own one-bit rows, or on a plane sampled from its
// colours) gives the figure of its byte raster.
TEST(PipelineRunTest, PictureRunsLikeItsRaster) {
    std::vector<Raster> rasters;
    // A width of 67 is no multiple of 8 or 32, so one-bit rows end in a partly used byte and word,
    // where an error in the padding would show.
    for (const TestPictures::Kind kind : TestPictures::kAllKinds)
        rasters.push_back(TestPictures::Generate(kind, 67, 50, TestPictures::kDefaultSeed));
    rasters.push_back(RingAndBar());
    Settings settings;
    settings.Prune = 2.0;
    for (std::size_t r = 0; r < rasters.size(); ++r) {
        const Raster& raster = rasters[r];
        // The two one-bit pictures use opposite colour orders and opposite bit values, so the
        // figure has to be recognised in both polarities.
        const TestPictures::MonochromePicture blackOnWhite = TestPictures::MonochromePicture::
            FromRaster(raster, TestPictures::kWhite, TestPictures::kBlack, 1);
        const TestPictures::MonochromePicture whiteZero = TestPictures::MonochromePicture::
            FromRaster(raster, TestPictures::kBlack, TestPictures::kWhite, 0);
        const TestPictures::ColorPicture colour = TestPictures::ColorPicture::FromRaster(
            raster, TestPictures::kBlack, TestPictures::kWhite);
        const Pipeline::Result expected =
            Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
        ASSERT_NE(expected.Figure, nullptr);
        // The casts give the list one element type; pointers to different classes could not form
        // one initializer list.
        for (const Picture* picture :
             {static_cast<const Picture*>(&blackOnWhite), static_cast<const Picture*>(&whiteZero),
              static_cast<const Picture*>(&colour)}) {
            SCOPED_TRACE(testing::Message() << "raster " << r << " picture "
                                            << (picture == &colour ? "colour" : "one-bit"));
            const Pipeline::Result run = Pipeline::Run(*picture, settings);
            ASSERT_NE(run.Figure, nullptr) << run.Error;
            EXPECT_EQ(CountsOf(*run.Figure), CountsOf(*expected.Figure));
            EXPECT_EQ(run.Stats.PolygonVertices, expected.Stats.PolygonVertices);
            EXPECT_EQ(run.Stats.BitmapWidth, raster.Width);
            EXPECT_EQ(run.Stats.BitmapHeight, raster.Height);
            // Exact equality of doubles is right here: the same contours in the same order go
            // through the same arithmetic, so a difference in the last bit already means that the
            // tracing differed.
            EXPECT_EQ(NodeValues(*run.Figure), NodeValues(*expected.Figure));
        }
    }
}

TEST(PipelineRunTest, StepFunctionsMatchTheWindowCommands) {
    const Raster raster = RingAndBar();
    Settings settings;
    auto figure = Pipeline::Trace(raster.Data(), raster.Height, raster.Width, settings);
    // The second argument chooses the external skeleton, as External does in the settings used for
    // the comparison below.
    Pipeline::BuildSkeleton(*figure, true);
    const Counts once = CountsOf(*figure);
    // A second skeleton command on a figure that has one does nothing.
    Pipeline::BuildSkeleton(*figure, false);
    // The repeated call asks for the internal skeleton, so if it did any work the counts of the
    // external one would be at risk.
    EXPECT_EQ(CountsOf(*figure), once);
    Pipeline::Prune(*figure, 3.0);

    // Set only now: the steps above took the choice of side and the threshold as arguments, while
    // Run reads both from the settings.
    settings.External = true;
    settings.Prune = 3.0;
    const Pipeline::Result run =
        Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
    EXPECT_EQ(CountsOf(*run.Figure), CountsOf(*figure));
}

TEST(PipelineRunTest, ProgressReportsEveryPhaseThatRunsInOrder) {
    const Raster raster = RingAndBar();
    std::vector<std::pair<Phase, double>> seen;
    Pipeline::Control control;
    // The callback holds a reference to the list, which therefore has to outlive the run.
    control.Progress = [&seen](Phase phase, double fraction) {
        seen.emplace_back(phase, fraction);
    };
    Settings settings;
    settings.Prune = 2.0;
    ASSERT_NE(Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings, control).Figure,
              nullptr);
    // Each phase reports exactly 0.0 at its start and 1.0 at its end, with nothing in between for
    // this small picture. The span tree is reported although the skeleton is internal. Pruning
    // appears because a threshold is set.
    const std::vector<std::pair<Phase, double>> expected = {
        {Phase::Tracing, 0.0},  {Phase::Tracing, 1.0},  {Phase::SpanTree, 0.0},
        {Phase::SpanTree, 1.0}, {Phase::Skeleton, 0.0}, {Phase::Skeleton, 1.0},
        {Phase::Pruning, 0.0},  {Phase::Pruning, 1.0}};
    EXPECT_EQ(seen, expected);
}

// A cancel raised while a phase runs stops the run before the next phase; raised before the run,
// nothing is traced.
TEST(PipelineRunTest, CancelStopsBeforeTheNextPhase) {
    const Raster raster = RingAndBar();
    // Pruning is left out because no phase follows it that a cancel could prevent.
    for (Phase stopAfter : {Phase::Tracing, Phase::SpanTree, Phase::Skeleton}) {
        SCOPED_TRACE(std::string(Pipeline::PhaseName(stopAfter)));
        std::atomic<bool> cancel{false};
        std::vector<Phase> started;
        Pipeline::Control control;
        control.Cancel = &cancel;
        control.Progress = [&](Phase phase, double fraction) {
            if (fraction == 0.0) started.push_back(phase);
            // The flag is raised from within the callback, at a phase's final report, so the
            // moment of the cancel is the same in each run and needs no second thread.
            if (phase == stopAfter && fraction == 1.0) cancel = true;
        };
        Settings settings;
        settings.Prune = 2.0;
        const Pipeline::Result run =
            Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings, control);
        EXPECT_TRUE(run.Cancelled);
        // The phases already finished are given up: a cancelled run returns no partial figure.
        EXPECT_EQ(run.Figure, nullptr);
        // Tracing and the span tree belong together: a cancel raised at the end of Tracing is
        // still followed by the start of SpanTree, and the run stops after that. With the two
        // later phases the cancelled one is the last that started.
        EXPECT_EQ(started.back(), stopAfter == Phase::Tracing ? Phase::SpanTree : stopAfter);
    }
    // With the flag set beforehand even the first report of Tracing must not come.
    std::atomic<bool> cancel{true};
    Pipeline::Control control;
    control.Cancel = &cancel;
    bool anything = false;
    control.Progress = [&anything](Phase, double) { anything = true; };
    const Pipeline::Result run =
        Pipeline::Run(raster.Data(), raster.Height, raster.Width, Settings{}, control);
    EXPECT_TRUE(run.Cancelled);
    EXPECT_FALSE(anything);
}

// With several threads the components are built apart: a cancel raised before the skeleton
// starts no component, and progress still comes on the thread that called Run.
TEST(PipelineRunTest, ThreadsStopBetweenComponentsAndReportOnTheCallingThread) {
    // Letters: many components, none holding most of the sites.
    const Raster raster = TestPictures::GenerateScene(TestPictures::Scene::TextPage, 300, 360,
                                                      TestPictures::kDefaultSeed);
    Settings settings;
    settings.Threads = 4;
    std::unique_ptr<TPolFigure> figure =
        Pipeline::Trace(raster.Data(), raster.Height, raster.Width, settings);
    // With this many components there is work to hand out to the threads, so the stop is tested
    // between components and not inside a single one.
    ASSERT_GT(figure->Components.Cardinal(), 5);
    std::atomic<bool> cancel{true};
    // The return value tells whether the skeleton was completed. After a cancel it is false, the
    // node lists of the components are empty and HasSkeleton stays false, so the figure does not
    // pass for a finished one.
    EXPECT_FALSE(figure->ComputeSkeleton(4, &cancel));
    int nodes = 0;
    for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&figure->Components); c != nullptr;
         c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
        nodes += c->Nodes.Cardinal();
    }
    EXPECT_EQ(nodes, 0);
    EXPECT_FALSE(figure->HasSkeleton);

    const std::thread::id caller = std::this_thread::get_id();
    int elsewhere = 0;
    Pipeline::Control control;
    // The comparison adds 1 for each report that arrives on another thread, so 0 at the end means
    // that a window could update its display directly from the callback.
    control.Progress = [&](Phase, double) { elsewhere += std::this_thread::get_id() != caller; };
    settings.Prune = 2.0;
    const Pipeline::Result run =
        Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings, control);
    ASSERT_NE(run.Figure, nullptr);
    EXPECT_EQ(elsewhere, 0);
    // The same settings on one thread serve as the reference for the run on four.
    settings.Threads = 1;
    const Pipeline::Result one = Pipeline::Run(raster.Data(), raster.Height, raster.Width, settings);
    EXPECT_EQ(CountsOf(*run.Figure), CountsOf(*one.Figure));
}

// Holes without the sweep's links (as a figure rebuilt from its packed form has them) are
// stitched from the nearest stitched vertex: on threads as on one, node for node in order.
TEST(PipelineRunTest, ThreadsGiveTheSameSkeletonForHolesWithoutSweepLinks) {
    const Raster picture = TestPictures::Families::Generate(
        TestPictures::Families::Family::BlobsWithHoles, 400, 400, 5);
    // Traces the picture anew for each thread count, because computing the skeleton changes the
    // figure. The links are cleared after tracing, which sets them, and before ComputeSkeleton,
    // which would use them.
    auto build = [&](int threads) {
        auto f = std::make_unique<TPolFigure>(picture.Data(), picture.Height, picture.Width, 0.0);
        for (auto* h = SIMSET::FirstOf<StructureTD::TContour>(&f->Contours); h != nullptr;
             h = SIMSET::SucOf<StructureTD::TContour>(h)) {
            h->AdjacentSite = nullptr;
        }
        // No cancel flag is passed, so the computation has to finish.
        EXPECT_TRUE(f->ComputeSkeleton(threads));
        std::vector<double> nodes;
        int holes = 0;
        for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&f->Components); c != nullptr;
             c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
            holes += static_cast<int>(c->Holes.size());
            for (auto* n = SIMSET::FirstOf<StructureSkel::TNode>(&c->Nodes); n != nullptr;
                 n = SIMSET::SucOf<StructureSkel::TNode>(n)) {
                nodes.insert(nodes.end(), {n->X(), n->Y(), n->R()});
            }
        }
        // Makes sure that the picture tests what it is meant to: without holes there would be
        // nothing to stitch, and with one component little to share out.
        EXPECT_GT(holes, 5);
        EXPECT_GT(f->Components.Cardinal(), 5);
        return nodes;
    };
    const std::vector<double> one = build(1);
    // The lists are compared as they stand, so both the bits of the coordinates and the order of
    // the nodes must not depend on which thread finished first.
    EXPECT_EQ(build(3), one);
    EXPECT_EQ(build(8), one);
}

// Everything a skeleton holds, in list order: per node its disc, its sites and the bones in its
// slots (as places in the bone list), per bone its nodes (as places in the node list) and its
// control point.
std::vector<double> GraphOf(const TPolFigure& f) {
    std::vector<double> out;
    for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&f.Components); c != nullptr;
         c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
        // Addresses differ from run to run, so nodes and bones are written as their places in the
        // lists, counted from 0 in each component. One map serves both kinds, since two living
        // objects do not share an address.
        std::unordered_map<const void*, double> place;
        double k = 0;
        for (auto* n = SIMSET::FirstOf<StructureSkel::TNode>(&c->Nodes); n != nullptr;
             n = SIMSET::SucOf<StructureSkel::TNode>(n)) {
            place[n] = k++;
        }
        // Bones are counted from 0 again. The node pass above has to come first, because each bone
        // is written with the places of its two nodes.
        k = 0;
        for (auto* b = SIMSET::FirstOf<StructureSkel::TBone>(&c->Bones); b != nullptr;
             b = SIMSET::SucOf<StructureSkel::TBone>(b)) {
            place[b] = k++;
            // Looking up with at throws when a bone ends at a node that is not in this component's
            // list, so a broken graph cannot pass unnoticed. A bone without a control point writes
            // -1 twice, which keeps the number of values per bone constant.
            out.insert(out.end(), {place.at(b->Node1), place.at(b->Node2),
                                   b->HasControl ? b->Control.X : -1.0,
                                   b->HasControl ? b->Control.Y : -1.0});
        }
        // A second pass over the nodes is needed because their slots refer to bones, whose places
        // are known only after the bone pass.
        for (auto* n = SIMSET::FirstOf<StructureSkel::TNode>(&c->Nodes); n != nullptr;
             n = SIMSET::SucOf<StructureSkel::TNode>(n)) {
            // Sites are written by number, which is comparable between figures traced separately.
            // The order of the three sites counts too, and all three must be set.
            out.insert(out.end(), {n->X(), n->Y(), n->R(), double(n->Site1->Number),
                                   double(n->Site2->Number), double(n->Site3->Number)});
            for (const StructureSkel::TBone* b : {n->Bone1, n->Bone2, n->Bone3}) {
                // Places start at 0, so -1 can only mean an empty slot. The slots are written in
                // their own order: the same bones in other slots count as a difference.
                out.push_back(b != nullptr ? place.at(b) : -1.0);
            }
        }
    }
    return out;
}

// One component that holds nearly every site (a line drawing with thousands of holes, a maze
// of one long outline) is triangulated and built on several threads inside the component: the
// same nodes and bones in the same order, with the same slots, as on one thread.
TEST(PipelineRunTest, ThreadsInsideOneLargeComponentGiveTheSameSkeleton) {
    using TestPictures::Families::Family;
    for (const Family family : {Family::LineDrawing, Family::Maze}) {
        const Raster picture = TestPictures::Families::Generate(family, 1024, 1024, 3);
        auto build = [&](int threads) {
            // A fresh figure for each thread count, with the default hole threshold of 20.
            auto f = std::make_unique<TPolFigure>(picture.Data(), picture.Height, picture.Width,
                                                  20.0);
            EXPECT_TRUE(f->ComputeSkeleton(threads));
            // A hole left unstitched would be missing from the skeleton on one thread as on eight,
            // and the comparison would not reveal it.
            EXPECT_EQ(f->UnstitchedHoles, 0);
            return f;
        };
        const auto one = build(1);
        std::size_t largest = 0;
        for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&one->Components);
             c != nullptr; c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
            largest = std::max<std::size_t>(largest, std::size_t(c->Nodes.Cardinal()));
        }
        // The largest component must have more than half of the nodes: with 50000 in total, 30000
        // pass since 60000 is greater, and 25000 do not. Sharing out whole components would then
        // gain little, so the threads have to work inside one.
        EXPECT_GT(2 * largest, std::size_t(one->SkeletonNodes)) << int(family);
        EXPECT_GT(largest, 20000u) << int(family);
        const std::vector<double> graph = GraphOf(*one);
        for (int threads : {2, 3, 8}) {
            // The thread counts include 3, which does not halve evenly, and 8, which may exceed
            // the processors of the machine; neither may change the result.
            EXPECT_EQ(GraphOf(*build(threads)), graph) << int(family) << ", " << threads;
        }
    }
}

// Two large components, one holding most of the sites (two mazes of different sizes side by
// side): the merges above the runs of both outlines go on at once, and the two components'
// graphs are built side by side, each on threads of its own: the same skeleton as on one thread.
TEST(PipelineRunTest, TwoLargeComponentsBuiltSideBySideGiveTheSameSkeleton) {
    using TestPictures::Families::Family;
    const Raster big = TestPictures::Families::Generate(Family::Maze, 640, 640, 3);
    const Raster small = TestPictures::Families::Generate(Family::Maze, 400, 400, 5);
    // The picture is 640 + 400 + 8 = 1048 pixels wide and 640 high. The 8 columns between the
    // mazes are not written, and this gap keeps the two from growing into one component.
    Raster picture(big.Width + small.Width + 8, big.Height);
    for (int y = 0; y < big.Height; ++y) {
        for (int x = 0; x < big.Width; ++x) picture.Set(x, y, big.IsFigure(x, y));
    }
    for (int y = 0; y < small.Height; ++y) {
        for (int x = 0; x < small.Width; ++x) {
            // Column 0 of the small maze lands in column 648. Below its 400 rows the right part
            // stays as constructed.
            picture.Set(big.Width + 8 + x, y, small.IsFigure(x, y));
        }
    }
    auto build = [&](int threads) {
        auto f = std::make_unique<TPolFigure>(picture.Data(), picture.Height, picture.Width, 20.0);
        EXPECT_TRUE(f->ComputeSkeleton(threads));
        return f;
    };
    const auto one = build(1);
    std::vector<std::size_t> sizes;
    for (auto* c = SIMSET::FirstOf<StructureSkel::TConnected>(&one->Components); c != nullptr;
         c = SIMSET::SucOf<StructureSkel::TConnected>(c)) {
        sizes.push_back(std::size_t(c->Nodes.Cardinal()));
    }
    // Sorting through reverse iterators puts the largest size first, so sizes[0] and sizes[1] are
    // the two mazes.
    std::sort(sizes.rbegin(), sizes.rend());
    ASSERT_GE(sizes.size(), 2u);
    // The first condition makes one component hold most of the nodes, the second makes the other
    // large as well. Together they ensure that two big components are in work at the same time.
    EXPECT_GT(2 * sizes[0], std::size_t(one->SkeletonNodes));
    EXPECT_GT(sizes[1], 16384u);
    const std::vector<double> graph = GraphOf(*one);
    for (int threads : {2, 8}) EXPECT_EQ(GraphOf(*build(threads)), graph) << threads;
}

TEST(PipelineStatisticsTest, RowsCarryKeysLabelsUnitsAndValues) {
    Pipeline::Statistics s;
    s.BitmapWidth = 60;
    s.BitmapHeight = 40;
    s.Outlines = 3;
    s.PolygonVertices = 44;
    s.ConnectedComponents = 2;
    s.SkeletonNodes = 17;
    s.SkeletonEdges = 16;
    s.TracingMs = 1.23456;
    s.SpanTreeMs = 0.5;
    s.SkeletonMs = 12.0;
    s.PruningMs = 0.0;
    s.TotalMs = 13.73456;
    // The times are chosen so that rounding shows: 1.23456 becomes 1.235 and 13.73456 becomes
    // 13.735, while 0.5 and 12 are filled up to three decimals. Labels are compared character by
    // character, so a changed spelling fails the test.
    const std::vector<Pipeline::StatisticsRow> expected = {
        {"BitmapSize", "Bitmap Size", "px", "60x40"},
        {"Outlines", "Outlines", "", "3"},
        {"PolygonVertices", "Polygon's vertex", "", "44"},
        {"ConnectedComponents", "Connected components", "", "2"},
        {"SkeletonNodes", "Skeleton's nodes", "", "17"},
        {"SkeletonEdges", "Skeleton's edges", "", "16"},
        {"TracingTime", "Tracing time", "ms", "1.235"},
        {"SpanTreeTime", "Span tree time", "ms", "0.500"},
        {"SkeletonTime", "Skeleton time", "ms", "12.000"},
        {"PruningTime", "Prunning time", "ms", "0.000"},
        {"TotalTime", "Total time", "ms", "13.735"},
    };
    const std::vector<Pipeline::StatisticsRow> rows = Pipeline::StatisticsRows(s);
    // Has to stop the test on a difference, because the loop uses the same index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].Label);
        EXPECT_EQ(rows[i].Key, expected[i].Key);
        EXPECT_EQ(rows[i].Label, expected[i].Label);
        EXPECT_EQ(rows[i].Unit, expected[i].Unit);
        EXPECT_EQ(rows[i].Value, expected[i].Value);
    }
    // The second argument is the number of decimals, three when left out. Row 6 is the tracing
    // time, after the six rows of sizes and counts: 1.23456 without decimals is 1.
    EXPECT_EQ(Pipeline::StatisticsRows(s, 0)[6].Value, "1");
}

}  // namespace
