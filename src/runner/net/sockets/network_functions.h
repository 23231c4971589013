// The network builtins: sockets, servers, connects and sends by socket-table
// id (socket_table.h). Each refuses to run in live-wallpaper mode.
// Main thread only.
#pragma once

// Empties the socket table and registers the seventeen builtins, in their
// fixed order.
void InitNetworkingFunctions();
