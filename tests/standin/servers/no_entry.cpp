// A library that loads but serves no classes.
extern "C" int StandinNoEntry() { return 0; }
