// SPDX-License-Identifier: MIT
// unibite --submit in the Windows build: its client is written on the POSIX
// sockets, which Windows does not have, so this build says so in one line
// and names the way that works everywhere (any HTTP client posting the
// file, as the README shows).
#include <cstdio>

#include "board/client/submit.h"

namespace board {

int SubmitRound(const std::string& url, const std::string& /*path*/, const std::string& /*name*/) {
  std::fprintf(stderr,
               "unibite: --submit is not in the Windows build; post the recording to %s/rounds "
               "with any HTTP client (see the README)\n",
               url.c_str());
  return 1;
}

}  // namespace board
