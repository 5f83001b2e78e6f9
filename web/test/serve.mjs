// The built site served to the browser tests from a free port of 127.0.0.1,
// as any static server would serve it.
import {readFileSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join} from 'node:path';

const kTypes = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.svg': 'image/svg+xml'};

/**
 * Serves the folder `root` (or the folder `root()` names at each request).
 * Options, each called with the request's path: `refuse` answers 503, as a
 * server that is gone; `headers` adds response headers; `served` sees the
 * bytes sent, `missing` a file that is not there. Resolves to {server, origin}.
 */
export function serveSite(root, {refuse, headers, served, missing} = {}) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const dir = typeof root === 'function' ? root() : root;
    const file = join(dir, path.endsWith('/') ? path + 'index.html' : path);
    if (!file.startsWith(dir) || (refuse && refuse(path))) {
      response.writeHead(503).end();
      return;
    }
    let bytes;
    try {
      bytes = readFileSync(file);
    } catch (e) {
      if (missing) missing(path);
      response.writeHead(404).end();
      return;
    }
    if (served) served(path, bytes);
    response.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
      ...(headers ? headers(path) : {})});
    response.end(bytes);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({server, origin: `http://127.0.0.1:${server.address().port}`})));
}
