# Writes the one-file page: page.html with the program (Emscripten's JavaScript, the WebAssembly
# inside it) in place of its marker. cmake -DPAGE=... -DSCRIPT=... -DOUT=... -P make_page.cmake
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
# HTML ends a script at </script in any mix of cases.
string(TOLOWER "${script}" lower)
string(FIND "${lower}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} holds </script, which would end the page's script early")
endif()
string(REPLACE "/*BOPPLE_JS*/" "${script}" page "${page}")
file(WRITE ${OUT} "${page}")
