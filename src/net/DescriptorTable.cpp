#include "net/DescriptorTable.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

void ReserveDescriptorTable(int most)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(most));
    if (wanted < 2) return;
    // A descriptor at the top makes the kernel size the table for it; the
    // table stays when it is closed again.
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0) return;
    const int top = static_cast<int>(wanted) - 1;
    if (top > any && ::dup3(any, top, O_CLOEXEC) == top) ::close(top);
    ::close(any);
}
