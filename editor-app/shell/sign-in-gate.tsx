// The screen shown while nobody is signed in: one card, two ways to sign in. Signing in itself
// happens in the browser; the card says so while it waits and offers a retry if it failed.

import "./sign-in-gate.css";
import type { JSX } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n/catalogue";
import type { AccountSessionStore, Provider } from "./session";

const PROVIDER_NAMES: Record<Provider, string> = { google: "Google", github: "GitHub" };

/** A plain four-colour ring with a bar: our own drawing of the provider's "G". */
function GoogleMark() {
  return (
    <svg class="desktop-gate-mark" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <path d="M21 12.2c0-.7-.1-1.3-.2-1.9H12v3.6h5.1a4.4 4.4 0 0 1-1.9 2.8v2.4h3.1C20 17.4 21 15 21 12.2z" fill="#4285f4" />
      <path d="M12 21c2.6 0 4.7-.9 6.3-2.3l-3.1-2.4c-.8.6-1.9 1-3.2 1-2.5 0-4.5-1.7-5.3-3.9H3.5v2.5A9 9 0 0 0 12 21z" fill="#34a853" />
      <path d="M6.7 13.4a5.4 5.4 0 0 1 0-3.4V7.5H3.5a9 9 0 0 0 0 8.4l3.2-2.5z" fill="#fbbc05" />
      <path d="M12 6.6c1.4 0 2.6.5 3.6 1.4l2.7-2.7A9 9 0 0 0 3.5 7.5L6.7 10C7.5 8.3 9.5 6.6 12 6.6z" fill="#ea4335" />
    </svg>
  );
}

/** A round head with two ears: our own drawing of the provider's cat. */
function GitHubMark() {
  return (
    <svg class="desktop-gate-mark" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <path
        fill="currentColor"
        d="M12 2.5a9.5 9.5 0 0 0-3 18.5c.5.1.6-.2.6-.5v-1.7c-2.6.6-3.2-1.2-3.2-1.2-.4-1.1-1-1.4-1-1.4-.9-.6 0-.6 0-.6 1 .1 1.5 1 1.5 1 .9 1.5 2.3 1 2.8.8.1-.6.3-1 .6-1.3-2.1-.2-4.3-1-4.3-4.7 0-1 .4-1.9 1-2.6-.1-.2-.4-1.2.1-2.5 0 0 .8-.3 2.6 1a9 9 0 0 1 4.7 0c1.8-1.3 2.6-1 2.6-1 .5 1.3.2 2.3.1 2.5.6.7 1 1.6 1 2.6 0 3.7-2.2 4.5-4.3 4.7.3.3.6.9.6 1.8v2.6c0 .3.2.6.7.5A9.5 9.5 0 0 0 12 2.5z"
      />
    </svg>
  );
}

const MARKS: Record<Provider, () => JSX.Element> = { google: GoogleMark, github: GitHubMark };

export function SignInGate({ store }: { store: Pick<AccountSessionStore, "signIn" | "getState"> }) {
  const [pending, setPending] = useState<Provider | null>(null);
  const [failed, setFailed] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  async function begin(provider: Provider) {
    setPending(provider);
    setFailed(false);
    let ok = false;
    try {
      await store.signIn(provider);
      ok = store.getState().status === "signed-in";
    } catch {
      ok = false;
    }
    // Signed in, the root view has already replaced this card.
    if (!mounted.current) return;
    if (!ok) setFailed(true);
    setPending(null);
  }

  return (
    <section class="desktop-signed-out" aria-labelledby="desktop-gate-title">
      <div class="desktop-gate desktop-signed-out-card">
        <img src="/brand/quillmote-symbol.svg" width={88} height={88} alt="" draggable={false} />
        <h1 id="desktop-gate-title">{t("登录后开始")}</h1>
        <p>{t("用 Google 或 GitHub 账号登录，项目会同步到云端。")}</p>
        <div class="desktop-gate-providers">
          {(Object.keys(PROVIDER_NAMES) as Provider[]).map((provider) => {
            const Mark = MARKS[provider];
            return (
              <button
                key={provider}
                type="button"
                class="desktop-gate-provider"
                data-provider={provider}
                disabled={pending !== null}
                aria-busy={pending === provider}
                onClick={() => void begin(provider)}
              >
                <Mark />
                <span>{pending === provider ? t("登录中…") : t("继续使用 {0}", PROVIDER_NAMES[provider])}</span>
              </button>
            );
          })}
        </div>
        {pending !== null && (
          <div class="desktop-gate-status" role="status">
            {t("已在浏览器中打开登录页，完成后会自动返回。")}
          </div>
        )}
        {failed && (
          <div class="desktop-gate-alert" role="alert">
            {t("登录失败，请重试。")}
          </div>
        )}
      </div>
    </section>
  );
}
