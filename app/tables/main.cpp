// The schema tool: writes the program's tables described by a schema file into a folder, creating
// only the tables the folder lacks. Usage: vermana-schema <schema file> <folder>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/tables/schema.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema file> <folder>\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[2]);
        for (const std::string& name : app::tables::WriteSchema(app::tables::ReadSchemaFile(argv[1]), argv[2]))
            std::printf("%s\n", name.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
