/* The executable of "Wendrel.bundle", the bundle of mixer audio units that an
   engine loads before it builds its first track. The units are the mixer
   library's own: linking it here registers them as this executable loads. */

int WendrelBundleVersion(void) { return 1; }
