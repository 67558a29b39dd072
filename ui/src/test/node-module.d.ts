// The one Node interface the unit tests use; the page's own types do not describe Node.
declare module "node:module" {
  export function createRequire(url: string): (id: string) => unknown;
}
