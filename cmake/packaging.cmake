# Installation packages: a .deb natively, a .zip for Windows.
