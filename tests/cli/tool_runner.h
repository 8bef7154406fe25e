#pragma once
// Running the command-line tool as a process in the tests: its arguments, standard input from a
// file, standard output and error caught; pictures written to a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/pictures.h"

extern char** environ;

namespace ToolRunner {

using TestPictures::Raster;

struct RunResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool with the arguments; standard output and error are caught in files of dir;
// standard input is the file stdinFile when given, otherwise empty.
inline RunResult RunTool(const QTemporaryDir& dir, const std::vector<std::string>& arguments,
                         const std::string& stdinFile = "/dev/null") {
    const std::string out = dir.filePath(QStringLiteral(".stdout")).toStdString();
    const std::string err = dir.filePath(QStringLiteral(".stderr")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {SKELETON_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, SKELETON_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    QFile::remove(QString::fromStdString(out));
    QFile::remove(QString::fromStdString(err));
    return result;
}

// Writes the raster as a one-bit BMP (palette white, black; figure pixels black).
inline std::string WriteBmp(const QTemporaryDir& dir, const QString& name, const Raster& raster) {
    QImage image(raster.Width, raster.Height, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < raster.Height; ++y) {
        for (int x = 0; x < raster.Width; ++x) {
            image.setPixel(x, y, raster.IsFigure(x, y) ? 1 : 0);
        }
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path.toStdString();
}

// A disc with a hole beside a plain rectangle: two components, one hole.
inline Raster RingAndBar() {
    Raster raster(60, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const int d = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            raster.Set(x, y, (d >= 36 && d <= 289) || (x >= 44 && x <= 55 && y >= 6 && y <= 33));
        }
    }
    return raster;
}

inline std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The files of the folder, without the tool's caught output.
inline std::set<std::string> Files(const QTemporaryDir& dir, const QString& sub = QString()) {
    std::set<std::string> names;
    const QDir folder(sub.isEmpty() ? dir.path() : dir.filePath(sub));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!name.startsWith(QLatin1String(".std"))) {
            names.insert(name.toStdString());
        }
    }
    return names;
}

}  // namespace ToolRunner
