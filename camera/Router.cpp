/*
 * Keeps routes in the order they were added and scans them in that order on each lookup. The first
 * route matching both method and path wins.
 */
#include "camera/Router.h"

namespace tavrel::camera {

void Router::Add(std::string method, std::string path, RouteHandler handler) {
    m_routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
    Match match;
    match.status = 404;
    for (const Route& route : m_routes) {
        if (route.path != path)
            continue;
        if (route.method == method) {
            match.handler = &route.handler;
            match.status = 200;
            return match;
        }
        // A route with the right path but another method leaves 405 unless a later route matches
        // both. With only GET /x added, POST /x gives 405 and GET /y gives 404.
        match.status = 405;
    }
    return match;
}

} // namespace tavrel::camera
