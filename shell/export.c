/* The shared library's own translation unit: everything it exports comes from the plug-in archive
   (main and the PiPL data), linked whole. */
