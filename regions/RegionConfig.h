#pragma once
// The regions as the camera's parameter CGI stores them: "MD" + n + ".Config"
// for n = 1, 2, 3, each "enable,left,top,right,bottom,sensitivity". The reader
// and writer are pure; the exchange runs the requests through a caller's
// request function (the editor passes RequestParamCgi with its credentials).
// Qt-free; blocks the calling thread for the requests.
#include "control/ParamQueries.h"
#include "regions/RegionModel.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::regions {

// Finds the first "MDn.Config=" of `reply` (n = 1 to 3) and reads its value up
// to the end of that line: six integers separated by commas, each with blanks
// around it allowed, one leading '+' or '-', within 32 bits. Both "1,150,60,…"
// and "1, 150, 60, …" read. Anything else (five or seven fields, a non-digit,
// an overflow) counts as no value.
std::optional<RegionValue> ReadRegionValue(std::string_view reply, int n);

// "&MD1.Config=1,50,50,120,120,50&MD2.Config=…&MD3.Config=…", appended to the
// region update URL ("…?action=update").
std::string RegionUpdateTail(const std::array<RegionValue, kRegionCount>& values);

using ParamRequest = std::function<control::ParamCgiReply(const std::u16string& url)>;

// True when the request was answered with a status of 200 to 299.
bool RegionReplyOk(const control::ParamCgiReply& reply);

struct RegionLoad {
    // The value read for each region; none where the key was missing, the
    // value unreadable, or the request failed.
    std::array<std::optional<RegionValue>, kRegionCount> values;
    // A request failed or the camera refused it. The load stops there: a
    // camera that does not answer would hold the editor once per region.
    bool failed = false;
};

// Lists MD1, MD2 and MD3 in this order: list URL + "MD" + n + ".Config".
RegionLoad LoadRegionValues(std::u16string_view listUrl, const ParamRequest& request);

// Sends the one update of all three regions; true when the camera accepted it.
bool SaveRegionValues(std::u16string_view updateUrl,
                      const std::array<RegionValue, kRegionCount>& values,
                      const ParamRequest& request);

} // namespace tavrel::regions
