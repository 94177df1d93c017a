#pragma once
// The parameter CGI, /camera-cgi/admin/param.cgi, over a ParameterStore:
//   action=list&group=G          lines "name=value\r\n" of the group (all without G)
//   action=update&NAME=VALUE...  stores every value, or none; answers "OK\r\n"
// Failures answer 200 with one line "# Error: ...\r\n", as a camera's CGI does;
// the line never holds a "name=" text of the store. Any connection thread.
#include "camera/ParameterStore.h"
#include "camera/Response.h"

#include <string_view>

namespace tavrel::camera {

class ParamCgi {
  public:
    explicit ParamCgi(ParameterStore& store) : m_store(store) {}

    // `query` is the raw query of the request target.
    Response Handle(std::string_view query);

  private:
    ParameterStore& m_store;
};

} // namespace tavrel::camera
