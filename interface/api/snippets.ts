// The setup texts a new connection's token box offers for common agent tools.

export interface Snippet {
  id: 'claude-code' | 'codex' | 'claude-desktop' | 'curl';
  label: string;
  text: string;
}

/**
 * The texts from the server address, the token and the program's path. Claude
 * Desktop starts the program as a stdio bridge, which pairs on its own and
 * keeps its token in the keyring, so its text carries no token.
 */
export function clientSnippets(url: string, token: string, program: string): Snippet[] {
  const mcp = `${url}/mcp`;
  return [
    { id: 'claude-code', label: 'Claude Code', text: `claude mcp add --transport http drovanta ${mcp} --header "Authorization: Bearer ${token}"` },
    { id: 'codex', label: 'Codex', text: `[mcp_servers.drovanta]\nurl = "${mcp}"\nhttp_headers = { Authorization = "Bearer ${token}" }` },
    {
      id: 'claude-desktop',
      label: 'Claude Desktop',
      text: JSON.stringify({ mcpServers: { drovanta: { command: program || 'drovanta-projects', args: ['--mcp-stdio'] } } }, null, 2),
    },
    { id: 'curl', label: 'curl', text: `curl -H "Authorization: Bearer ${token}" ${url}/api/v1/projects` },
  ];
}

/** A port typed into the field: digits only. */
export const portDigits = (text: string): string => text.replace(/\D+/g, '');

/** Hours, minutes and seconds of a log entry's time, two digits each. */
export function clockOf(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** How a log entry's target reads: REST paths with their method, MCP calls alone. */
export const targetText = (e: { method: string; target: string }): string => (e.target.startsWith('/') ? `${e.method} ${e.target}` : e.target);
