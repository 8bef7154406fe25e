// Prints the skeleton of a picture: the counts, then the branch table as CSV.
//   print_skeleton PICTURE [HAIR]

#include <platform/qt_picture.h>
#include <skeleton/branches.h>
#include <skeleton/pipeline.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

// Loads the file named by the first argument, runs the pipeline on it and writes the results to
// standard output; a missing argument exits with 2, a failed load or run with 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: print_skeleton PICTURE [HAIR]\n");
        return 2;
    }
    QString error;
    const std::unique_ptr<QtPicture> picture =
        QtPicture::load(QString::fromLocal8Bit(argv[1]), &error);
    if (!picture) {
        std::fprintf(stderr, "print_skeleton: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    Pipeline::Settings settings;
    // Without HAIR, Prune keeps its default.
    if (argc > 2) settings.Prune = std::atof(argv[2]);
    const Pipeline::Result run = Pipeline::Run(*picture, settings);
    // A null Figure marks a failed run, so this test must precede the dereference below.
    if (!run.Figure) {
        std::fprintf(stderr, "print_skeleton: %s\n", run.Error.c_str());
        return 1;
    }
    for (const Pipeline::StatisticsRow& row : Pipeline::StatisticsRows(run.Stats)) {
        // The space depends on the unit, so a row without one has no trailing blank.
        std::cout << row.Label << ": " << row.Value << (row.Unit.empty() ? "" : " ") << row.Unit
                  << "\n";
    }
    Branches::WriteCsv(std::cout, Branches::BranchTable(*run.Figure));
    return 0;
}
