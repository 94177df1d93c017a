#pragma once
// The camera's route table: method and path to a handler. Filled before the
// server starts and only read afterwards, so lookups need no lock.
//
// A handler runs on the connection's thread and owns the connection for the rest
// of the exchange: it may Send one Response, or write raw bytes, stream for as
// long as it likes (checking IsShutDown), or cut the connection short.
#include "camera/Connection.h"
#include "camera/Request.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::camera {

using RouteHandler = std::function<void(const Request& request, Connection& connection)>;

class Router {
  public:
    // Adds a route for an exact path ("/camera-cgi/admin/param.cgi"; the query is
    // not part of it). A later route for the same method and path is never reached.
    void Add(std::string method, std::string path, RouteHandler handler);

    struct Match {
        const RouteHandler* handler = nullptr; // null when nothing matches
        int status = 200;                      // without a handler: 404 or 405
    };
    // The handler for the method and path; 405 when the path is known but not
    // for that method, 404 when the path is unknown.
    Match Find(std::string_view method, std::string_view path) const;

  private:
    struct Route {
        std::string method;
        std::string path;
        RouteHandler handler;
    };
    std::vector<Route> m_routes;
};

} // namespace tavrel::camera
