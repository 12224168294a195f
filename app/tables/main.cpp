// The schema tool: writes the program's tables created by a schema script into a folder, creating
// only the tables the folder lacks. Usage: vermana-schema <schema script> <folder>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/tables/schema.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema script> <folder>\n", argv[0]);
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
