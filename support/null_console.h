#pragma once
// A console that swallows everything, for runs whose text nobody reads
// (the fuzz target, the benchmarks).

#include <ostream>
#include <streambuf>

namespace fx {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct NullConsole {
  NullBuffer buffer;
  std::ostream out{&buffer};
};

}  // namespace fx
