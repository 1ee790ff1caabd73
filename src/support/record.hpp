// Construction and assignment checks shared by the validated records: every
// refused field of one record is collected, then one ValidationError names them
// all, so that no half-built record survives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexor_python_dependencies::support {

class RecordCheck {
public:
    explicit RecordCheck(std::string_view record) : record_(record) {}

    // Refuses a required field that was not given.
    template <class T>
    void require(const std::optional<T>& value, std::string_view field) {
        if (!value) refuse(field, "field required");
    }
    void refuse(std::string_view field, std::string_view reason);

    // Throws ValidationError "N validation error(s) for RECORD: field: reason; ..."
    // when a field was refused. The text never holds a field's value.
    void done() const;

private:
    std::string record_;
    std::vector<std::pair<std::string, std::string>> refused_;
};

}  // namespace vexor_python_dependencies::support
