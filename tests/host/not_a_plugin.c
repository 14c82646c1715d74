/* A shared library that is no Tessel plug-in: it exports a function but no PiPL. The loader tests
   point the emulated host at it. */
int tessel_not_a_plugin(void) { return 1; }
