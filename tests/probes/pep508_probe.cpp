// Test tool: reads standard input line by line (each line verbatim, without
// its line feed) and prints one ASCII-only JSON object per line.
//   pep508_probe                 each line a requirement
//   pep508_probe --marker        each line a marker
//   pep508_probe --eval ENV.json each line a marker evaluated against ENV.json
//     (an object of the marker variables, each a text; "extra": null counts
//     as no extra)
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "python_env/pep508.hpp"
#include "support/errors.hpp"

namespace pe = vexor_python_dependencies::python_env;
using nlohmann::ordered_json;

namespace {

// Builds the error object for a failed line. The "ok" key is left out in --eval mode, so each
// object there holds either "result" or "error" and nothing else.
ordered_json failure(const std::exception& e, bool with_ok) {
    ordered_json out;
    if (with_ok) out["ok"] = false;
    out["error"] = e.what();
    return out;
}

// Parses one requirement and reports its fields plus the canonical text from to_string. An absent
// url or marker becomes JSON null rather than a missing key, so every success object has the same
// keys. Because ordered_json keeps insertion order, those keys also always appear in the same
// order.
ordered_json requirement_object(const std::string& line) {
    try {
        const pe::Requirement r = pe::parse_requirement(line);
        ordered_json out;
        out["ok"] = true;
        out["name"] = r.name;
        out["extras"] = r.extras;
        out["specifier"] = r.specifier;
        out["url"] = r.url ? ordered_json(*r.url) : ordered_json(nullptr);
        out["marker"] = r.marker ? ordered_json(r.marker->to_string()) : ordered_json(nullptr);
        out["canonical"] = r.to_string();
        return out;
    } catch (const vexor_python_dependencies::support::Error& e) {
        // Only the project's own Error becomes an error object; any other exception leaves main
        // uncaught and ends the tool.
        return failure(e, true);
    }
}

ordered_json marker_object(const std::string& line) {
    try {
        const pe::Marker m = pe::parse_marker(line);
        ordered_json out;
        out["ok"] = true;
        out["canonical"] = m.to_string();
        return out;
    } catch (const vexor_python_dependencies::support::Error& e) {
        return failure(e, true);
    }
}

// Parsing and evaluating happen in one step, so a parse error and an evaluation error both come
// back as {"error": ...}.
ordered_json evaluation_object(const std::string& line, const pe::MarkerEnvironment& environment) {
    try {
        ordered_json out;
        out["result"] = pe::parse_marker(line).evaluate(environment);
        return out;
    } catch (const vexor_python_dependencies::support::Error& e) {
        return failure(e, false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Requirement mode is the default and is used when no argument is given, that is when argc ==
    // 1.
    enum class Mode { requirement, marker, evaluate } mode = Mode::requirement;
    pe::MarkerEnvironment environment;
    const std::string usage = "usage: pep508_probe [--marker | --eval ENV.json]";
    if (argc == 2 && std::string(argv[1]) == "--marker") {
        mode = Mode::marker;
    } else if (argc == 3 && std::string(argv[1]) == "--eval") {
        mode = Mode::evaluate;
        std::ifstream file(argv[2]);
        if (!file) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
        try {
            // Each non-null member is stored as text. get<std::string> throws a json exception for
            // a member that is not a string, and that is reported below with status 2 just like a
            // syntax error. Null members such as "extra": null are skipped, so that variable stays
            // absent from the environment.
            const nlohmann::json parsed = nlohmann::json::parse(file);
            for (auto it = parsed.begin(); it != parsed.end(); ++it)
                if (!it->is_null()) environment[it.key()] = it->get<std::string>();
        } catch (const nlohmann::json::exception& e) {
            std::cerr << argv[2] << ": " << e.what() << "\n";
            return 2;
        }
    } else if (argc != 1) {
        std::cerr << usage << "\n";
        return 2;
    }
    // Unsyncing speeds up line reading; from here on, only iostreams may write output.
    std::ios::sync_with_stdio(false);
    std::string line;
    // getline removes the line feed but keeps any carriage return as part of the line.
    while (std::getline(std::cin, line)) {
        ordered_json out = mode == Mode::requirement ? requirement_object(line)
                           : mode == Mode::marker    ? marker_object(line)
                                                     : evaluation_object(line, environment);
        // An indent of -1 gives one line per object. ensure_ascii escapes every non-ASCII
        // character, and the replace handler substitutes invalid UTF-8 instead of throwing, so
        // each input line yields exactly one output line.
        std::cout << out.dump(-1, ' ', true, ordered_json::error_handler_t::replace) << '\n';
    }
    return 0;
}
