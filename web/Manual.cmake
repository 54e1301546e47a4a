# Writes the manual (an 80-column text) as an HTML page that shows it as it
# is: cmake -DSOURCE=DORVEX.DOC -DOUTPUT=manual.html -P Manual.cmake
file(READ "${SOURCE}" text)
string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")
file(WRITE "${OUTPUT}" "<!doctype html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>DORVEX.DOC - the dorvex manual</title>
<style>body { margin: 1em; } pre { font: 14px/1.4 monospace; }</style>
</head>
<body>
<pre>${text}</pre>
</body>
</html>
")
