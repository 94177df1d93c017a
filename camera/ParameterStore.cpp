/*
 * Keeps the parameters in a vector in the order they were added and finds them by linear search.
 * Every public call holds the one mutex for its whole run, so a List is a consistent snapshot and
 * an Update lands as a single step. Set stores the text as given, while Update runs each
 * parameter's check and stores the text that check returns.
 */
#include "camera/ParameterStore.h"

namespace tavrel::camera {
namespace {

// For the group "Network", the name "Network.RTSP.Port" matches because the prefix is followed by
// '.'. "NetworkX" does not match, and an empty group matches every name.
bool InGroup(std::string_view name, std::string_view group) {
    if (group.empty() || name == group)
        return true;
    return name.size() > group.size() && name.substr(0, group.size()) == group &&
           name[group.size()] == '.';
}

} // namespace

void ParameterStore::Add(std::string name, std::string value, ValueCheck check) {
    std::lock_guard lock(m_mutex);
    // Names are not checked for duplicates; Find returns the first match, so a later parameter
    // with the same name is never read or set.
    m_parameters.push_back({std::move(name), std::move(value), std::move(check)});
}

std::optional<std::string> ParameterStore::List(std::string_view group) const {
    std::lock_guard lock(m_mutex);
    std::string lines;
    bool any = false;
    for (const Parameter& parameter : m_parameters) {
        if (!InGroup(parameter.name, group))
            continue;
        any = true;
        lines += parameter.name + "=" + parameter.value + "\r\n";
    }
    // Nothing, rather than an empty text, lets the CGI tell an unknown group from a listed one.
    if (!any)
        return std::nullopt;
    return lines;
}

std::optional<std::string> ParameterStore::Get(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    const Parameter* parameter = Find(name);
    if (!parameter)
        return std::nullopt;
    return parameter->value;
}

bool ParameterStore::Set(std::string_view name, std::string value) {
    std::lock_guard lock(m_mutex);
    Parameter* parameter = Find(name);
    if (!parameter)
        return false;
    parameter->value = std::move(value);
    return true;
}

ParameterStore::UpdateOutcome
ParameterStore::Update(const std::vector<std::pair<std::string, std::string>>& values) {
    std::lock_guard lock(m_mutex);
    // These pointers into m_parameters stay valid because the vector is not changed while the lock
    // is held.
    std::vector<std::pair<Parameter*, std::string>> accepted;
    for (const auto& [name, value] : values) {
        Parameter* parameter = Find(name);
        // The first refusal returns before any value is written, so no value of the request is
        // stored. The outcome names the refused parameter.
        if (!parameter)
            return {UpdateResult::UnknownName, name};
        if (!parameter->check)
            return {UpdateResult::ReadOnly, name};
        std::optional<std::string> stored = parameter->check(value);
        if (!stored)
            return {UpdateResult::BadValue, name};
        accepted.emplace_back(parameter, std::move(*stored));
    }
    // All values passed their checks, so they are stored now. For a name given twice, the later
    // value wins.
    for (auto& [parameter, value] : accepted)
        parameter->value = std::move(value);
    // The default outcome is Stored with an empty name.
    return {};
}

// Linear scan; callers already hold m_mutex.
ParameterStore::Parameter* ParameterStore::Find(std::string_view name) {
    for (Parameter& parameter : m_parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

const ParameterStore::Parameter* ParameterStore::Find(std::string_view name) const {
    for (const Parameter& parameter : m_parameters) {
        if (parameter.name == name)
            return &parameter;
    }
    return nullptr;
}

} // namespace tavrel::camera
