// The skeletons of generated pictures against recorded checksums: every node (centre and radius,
// bit for bit), every bone (its two nodes and its control point) and their order in each
// component. A change meant to make the program faster must leave them all as they are.
//
// A change meant to alter skeletons (a mended fault) records them again:
//     make checksums
// which runs this test with SKELETON_RECORD_CHECKSUMS=1, rewriting
// tests/data/skeleton_checksums.txt; the diff of that file shows which pictures changed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/pipeline.h"
#include "support/pictures.h"
#include "support/pictures_scenes.h"
#include "support/skeleton_checksum.h"

namespace {

const std::string kChecksumFile = std::string(SKELETON_TEST_DATA_DIR) + "/skeleton_checksums.txt";

struct Case {
    std::string Name;
    TestPictures::Raster Raster;
};

// Every generator kind at three sizes and two seeds, and the benchmark scenes at two sizes.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (TestPictures::Kind kind : TestPictures::kAllKinds) {
        for (int side : {64, 200}) {
            for (std::uint32_t seed : {TestPictures::kDefaultSeed, 7u}) {
                cases.push_back({std::string(TestPictures::KindName(kind)) + "-" +
                                     std::to_string(side) + "-" + std::to_string(seed),
                                 TestPictures::Generate(kind, side, side, seed)});
            }
        }
    }
    for (TestPictures::Scene scene : TestPictures::kAllScenes) {
        for (int side : {256, 480}) {
            cases.push_back(
                {std::string(TestPictures::SceneName(scene)) + "-" + std::to_string(side),
                 TestPictures::GenerateScene(scene, side, side * 5 / 4,
                                             TestPictures::kDefaultSeed)});
        }
    }
    return cases;
}

// The runs of each picture: the internal skeleton unpruned and pruned, the external one pruned.
struct ChecksumRun {
    const char* Name;
    bool External;
    double Prune;
};
constexpr ChecksumRun kRuns[] = {
    {"internal", false, -1.0}, {"pruned", false, 2.0}, {"external", true, 2.0}};

std::string Line(const std::string& name, const SkeletonChecksum::Summary& s) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(s.Hash));
    std::ostringstream out;
    out << name << ' ' << s.Nodes << ' ' << s.Bones << ' ' << hash;
    return out.str();
}

TEST(SkeletonChecksums, GeneratedPicturesKeepTheirSkeletons) {
    std::vector<std::pair<std::string, std::string>> lines;  // name, line
    for (const Case& c : Cases()) {
        for (const ChecksumRun& run : kRuns) {
            Pipeline::Settings settings;
            settings.External = run.External;
            if (run.Prune >= 0.0) settings.Prune = run.Prune;
            const std::string name = c.Name + "/" + run.Name;
            // One thread records; more threads must give the very same skeleton.
            std::string first;
            for (int threads : {1, 2, 8}) {
                settings.Threads = threads;
                const Pipeline::Result result =
                    Pipeline::Run(c.Raster.Data(), c.Raster.Height, c.Raster.Width, settings);
                ASSERT_NE(result.Figure, nullptr) << c.Name << ": " << result.Error;
                const std::string line = Line(name, SkeletonChecksum::Summarize(*result.Figure));
                if (threads == 1) {
                    first = line;
                    lines.emplace_back(name, line);
                } else {
                    EXPECT_EQ(line, first) << "with " << threads << " threads";
                }
            }
        }
    }

    const char* record = std::getenv("SKELETON_RECORD_CHECKSUMS");
    if (record != nullptr && std::strcmp(record, "1") == 0) {
        std::ofstream out(kChecksumFile, std::ios::trunc);
        ASSERT_TRUE(out) << "cannot write " << kChecksumFile;
        out << "# picture/run nodes bones hash: written by `make checksums`, read by\n"
            << "# tests/skeleton/skeleton_checksum_test.cpp\n";
        for (const auto& [name, line] : lines) out << line << '\n';
        ASSERT_TRUE(out.good());
        std::printf("recorded %zu skeletons in %s\n", lines.size(), kChecksumFile.c_str());
        return;
    }

    std::ifstream in(kChecksumFile);
    ASSERT_TRUE(in) << "no recorded checksums in " << kChecksumFile << ": run `make checksums`";
    std::map<std::string, std::string> recorded;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        recorded.emplace(line.substr(0, line.find(' ')), line);
    }
    int differing = 0;
    for (const auto& [name, line] : lines) {
        const auto it = recorded.find(name);
        if (it == recorded.end()) {
            ADD_FAILURE() << name << " has no recorded checksum";
            ++differing;
        } else if (it->second != line) {
            ADD_FAILURE() << "recorded: " << it->second << "\n     now: " << line;
            ++differing;
        }
    }
    EXPECT_EQ(recorded.size(), lines.size()) << "the recorded file lists other pictures";
    EXPECT_EQ(differing, 0) << differing << " of " << lines.size()
                            << " skeletons differ; if the change is meant to alter skeletons, "
                               "run `make checksums` and commit the new file";
}

}  // namespace
