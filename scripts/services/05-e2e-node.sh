# Sourced by scripts/test.sh: the browser tests' node driver (playwright-core, pinned by
# tests/e2e/package-lock.json). Installed from the npm registry when missing; it drives Debian's
# /usr/bin/chromium and downloads no browser.
if [ ! -d tests/e2e/node_modules/playwright-core ]; then
  npm ci --prefix tests/e2e --no-audit --no-fund --loglevel=error
fi
echo "services: playwright-core $(node -p "require('./tests/e2e/node_modules/playwright-core/package.json').version")"
