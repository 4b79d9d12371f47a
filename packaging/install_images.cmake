# Install step: copies the pictures the build rendered into <build>/r (only
# the PNG files at its top, not the build's own bookkeeping).
file(GLOB unibite_images "${unibite_images_from}/*.png")
if(unibite_images)
  file(INSTALL DESTINATION "${unibite_images_to}" TYPE FILE FILES ${unibite_images})
else()
  message(WARNING "no pictures in ${unibite_images_from}: the installed game will show none")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${unibite_images_to}")
endif()
