# One page of the operator guide: the Markdown through cmark, in an HTML frame
# with a table of contents linking every chapter and a link to the guide in
# the other language.
# Usage: cmake -DCMARK=... -DSOURCE=index.md -DPAGE=index.html -DLANGUAGE=en -P guide_page.cmake
execute_process(COMMAND ${CMARK} ${SOURCE} OUTPUT_VARIABLE body RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "cmark ${SOURCE} failed")
endif()
if(LANGUAGE STREQUAL "zh")
  set(title "Steelyard 操作指南")
  set(contents "目录")
  set(other "<a href=\"../en/index.html\" hreflang=\"en\" lang=\"en\">English</a>")
else()
  set(title "Steelyard operator guide")
  set(contents "Contents")
  set(other "<a href=\"../zh/index.html\" hreflang=\"zh\" lang=\"zh\">中文</a>")
endif()

# Each chapter gets an anchor of its number; the table follows the title.
string(REGEX MATCHALL "<h2>[^<]*</h2>" chapters "${body}")
set(toc "")
set(number 0)
foreach(chapter IN LISTS chapters)
  math(EXPR number "${number} + 1")
  string(REGEX REPLACE "^<h2>(.*)</h2>$" "\\1" name "${chapter}")
  string(REPLACE "${chapter}" "<h2 id=\"chapter-${number}\">${name}</h2>" body "${body}")
  string(APPEND toc "<li><a href=\"#chapter-${number}\">${name}</a></li>\n")
endforeach()
if(number EQUAL 0)
  message(FATAL_ERROR "${SOURCE} has no chapters")
endif()
string(REPLACE "</h1>\n" "</h1>\n<p>${other}</p>\n<nav>\n<h2>${contents}</h2>\n<ol>\n${toc}</ol>\n</nav>\n" body "${body}")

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
