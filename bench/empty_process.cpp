// A program that does nothing, linked as zelt2 is: what any process costs
// on this machine (exec, the C library's start-up, exit), the floor of
// zelt2's start-up figure in process_bench.sh.
int main() {
  return 0;
}
