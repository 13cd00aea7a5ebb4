# One page of the operator guide: the Markdown through cmark, in an HTML frame.
# Usage: cmake -DCMARK=... -DSOURCE=index.md -DPAGE=index.html -DLANGUAGE=en -P guide_page.cmake
execute_process(COMMAND ${CMARK} ${SOURCE} OUTPUT_VARIABLE body RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cmark ${SOURCE} failed")
endif()
if(LANGUAGE STREQUAL "zh")
  set(title "Steelyard 操作指南")
else()
  set(title "Steelyard operator guide")
endif()
file(WRITE ${PAGE} "<!DOCTYPE html>
<html lang=\"${LANGUAGE}\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>body{max-width:60em;margin:2em auto;padding:0 1em;font-family:sans-serif;line-height:1.5}
img{max-width:100%;border:1px solid #ccc}code,pre{background:#f4f4f4}</style>
</head>
<body>
${body}</body>
</html>
")
