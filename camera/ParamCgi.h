#pragma once
// The parameter CGI, /camera-cgi/admin/param.cgi, over a ParameterStore:
//   action=list&group=G          lines "name=value\r\n" of the group (all without G)
//   action=update&NAME=VALUE...  stores every value, or none; answers "OK\r\n"
// Failures answer 200 with one line "# Error: ...\r\n", as a camera's CGI does;
// the line never holds a "name=" text of the store. Any connection thread.
#include "camera/ParameterStore.h"
#include "camera/Response.h"

#include <atomic>
#include <string_view>

namespace tavrel::camera {

class ParamCgi {
  public:
    explicit ParamCgi(ParameterStore& store) : m_store(store) {}

    // `query` is the raw query of the request target. `refused` is set when
    // an update was refused for a value (out of range or unreadable).
    Response Handle(std::string_view query, bool* refused = nullptr);
    // Updates refused for a value since the start.
    int RefusedUpdates() const { return m_refusedUpdates.load(); }

  private:
    ParameterStore& m_store;
    std::atomic<int> m_refusedUpdates{0};
};

} // namespace tavrel::camera
