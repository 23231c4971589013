// The http_* builtins: requests whose results arrive as asynchronous event 62.
#pragma once
#include <cstdint>
#include <string>

#include "runner/io/async_requests.h"

// Registers http_get, http_get_file, http_post_string, http_request,
// http_get_connect_timeout, http_set_connect_timeout,
// http_get_request_crossorigin and http_set_request_crossorigin.
void HttpFunctions_Register();

// The request header text of http_request from a ds_map: one "key: value\r\n"
// line per entry in the map's order (an index naming no map gives none). With
// bodyLength, a "Content-Length" key (any case) with a value n of 0 or more
// lowers *bodyLength to n (or sets it when it was below 0), and the line of
// the key written exactly "Content-Length" carries *bodyLength. With
// noCookies, a "Cookie" key (any case) sets it. False, with *badKey naming
// the entry, when a key or value holds a carriage return or line feed: such
// a line would smuggle in headers of its own.
bool Http_BuildHeaderBlock(int32_t mapIndex, int32_t* bodyLength, bool* noCookies, std::string* block,
                           std::string* badKey);

// The process callbacks of the request builtins, run by the delivery pass.
// Main thread only.
int32_t Http_ResultString(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
int32_t Http_ResultFile(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
int32_t Http_ResultBuffer(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);

// The connect time-out requests are made with, in milliseconds (1 to 600000).
int32_t Http_GetConnectTimeout();
void Http_SetConnectTimeout(int32_t ms);
