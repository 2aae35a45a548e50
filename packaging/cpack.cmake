# The Debian package (scripts/package). Its dependencies come from the
# libraries the programs are actually linked with (dpkg-shlibdeps, from
# dpkg-dev); what the program only starts or loads when it runs is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME telvanto-transcriptionist)
set(CPACK_PACKAGE_VENDOR Orrindel)
set(CPACK_PACKAGE_CONTACT "Orrindel <support@orrindel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for medical transcriptionists")
# One string: the lines of a list would reach the control file with ";".
# Lines of at most 79 characters: the width Debian's tools show and lintian
# checks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Telvanto Transcriptionist fetches dictation jobs (a voice file, a header\n"
  "with the patient and report data, attached documents) from a clinic's FTP\n"
  "or FTPS server, plays the dictation, writes the report from a template and\n"
  "sends the documents back. With command-line tools for administrators.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.orrindel.example/")
# The window's icons are SVG pictures, drawn by Qt's SVG plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# xdg-open opens logs, reports and help; the keyring is reached through
# libsecret, loaded when the program runs; documents are converted and
# printed by LibreOffice when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
