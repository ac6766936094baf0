// The conformance suite cannot present a bearer token, so it talks to this loopback relay, which
// adds the token and forwards everything else unchanged (its own Host value is mapped to the
// server's, any other Host or Origin is passed on as sent, so the gate still judges them).
import http from 'node:http';

export async function startAuthRelay(target) {
  const relay = http.createServer((req, res) => {
    const headers = { ...req.headers };
    if (headers.host === `127.0.0.1:${relay.address().port}`) headers.host = `127.0.0.1:${target.port}`;
    headers.authorization = target.auth.Authorization;
    const upstream = http.request(
      { host: '127.0.0.1', port: target.port, method: req.method, path: req.url, headers },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    res.on('close', () => upstream.destroy());
    req.pipe(upstream);
  });
  await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${relay.address().port}/mcp`,
    close: () => new Promise((resolve) => relay.close(resolve)),
  };
}
