#pragma once
// The camera's parameters, name to value, in a fixed order. Names are dotted
// ("Network.RTSP.Port"); a group is a name or a dotted prefix of names
// ("Network.RTSP", "Network"), and a parameter may be its own group
// ("MD1.Config"). Any thread; one lock guards the values.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::camera {

// Checks a new value and gives the text to store (it may rewrite it), or nothing
// to refuse it.
using ValueCheck = std::function<std::optional<std::string>(std::string_view value)>;

class ParameterStore {
  public:
    struct Parameter {
        std::string name;
        std::string value;
        ValueCheck check; // empty: read-only through Update
    };

    ParameterStore() = default;
    // Adds a parameter at the end of the order. Before the server starts.
    void Add(std::string name, std::string value, ValueCheck check = {});

    // "name=value\r\n" for each parameter of the group, in order; an empty group
    // lists all. Nothing when no parameter belongs to the group.
    std::optional<std::string> List(std::string_view group) const;

    std::optional<std::string> Get(std::string_view name) const;
    // Sets a value whatever its check says (the camera's own changes). False for
    // an unknown name.
    bool Set(std::string_view name, std::string value);

    enum class UpdateResult { Stored, UnknownName, ReadOnly, BadValue };
    struct UpdateOutcome {
        UpdateResult result = UpdateResult::Stored;
        std::string name; // the first name that was refused
    };
    // Stores all values, or none of them if any one is refused.
    UpdateOutcome Update(const std::vector<std::pair<std::string, std::string>>& values);

  private:
    Parameter* Find(std::string_view name);
    const Parameter* Find(std::string_view name) const;

    mutable std::mutex m_mutex;
    std::vector<Parameter> m_parameters; // guarded by m_mutex
};

} // namespace tavrel::camera
