#pragma once

// The kernel grows a process's table of file descriptors by doubling it when
// a new descriptor does not fit, and once threads share the table each
// growth waits for an RCU grace period inside the call that made the
// descriptor: an accept() of the event loop's thread that holds it for
// 10 to 50 ms on a busy machine, at the 128th, the 256th and the 512th
// connection. Grown once at start, before any thread runs, to what the
// process may open (its soft limit, at most `most`), the faces' accepts
// never wait for it. The table only grows: closing descriptors keeps it.
void ReserveDescriptorTable(int most = 16384);
