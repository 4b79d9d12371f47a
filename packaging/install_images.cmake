# SPDX-License-Identifier: MIT
# Install step: copies the pictures and sounds the build rendered into
# <build>/r (only the PNG and WAV files at its top, not the build's own
# bookkeeping).
file(GLOB unibite_images "${unibite_images_from}/*.png")
file(GLOB unibite_sounds "${unibite_images_from}/*.wav")
if(NOT unibite_images)
  message(WARNING "no pictures in ${unibite_images_from}: the installed game will show none")
endif()
if(NOT unibite_sounds)
  message(WARNING "no sounds in ${unibite_images_from}: the installed game will be silent")
endif()
if(unibite_images OR unibite_sounds)
  file(INSTALL DESTINATION "${unibite_images_to}" TYPE FILE FILES ${unibite_images} ${unibite_sounds})
else()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${unibite_images_to}")
endif()
