# Makes a Windows icon from an SVG drawing (cmake -P), at the sizes Explorer and the Start menu
# show:
#   cmake -DSVG=<drawing.svg> -DICO=<icon.ico> -P icone.cmake
# rsvg-convert (librsvg2-bin) draws each size, icotool (icoutils) gathers them; the largest is
# stored as PNG, as Windows takes it.

get_filename_component(dossier ${ICO} DIRECTORY)
set(images "")
foreach(taille 16 24 32 48 256)
  set(png ${dossier}/icone-${taille}.png)
  execute_process(COMMAND rsvg-convert -w ${taille} -h ${taille} -o ${png} ${SVG}
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not draw ${SVG} at ${taille} pixels")
  endif()
  if(taille EQUAL 256)
    list(APPEND images -r ${png})
  else()
    list(APPEND images ${png})
  endif()
endforeach()
execute_process(COMMAND icotool -c -o ${ICO} ${images} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "icotool could not make ${ICO}")
endif()
