// The workspace storage's own notices on screen (storage full, a close refused, a stored
// workspace that could not be read): they say that changes may not be kept, so they stay up
// until the store's notice changes.
import type { EngineStore } from "../engine";
import { t } from "../i18n/catalogue";
import { CLOSE_REFUSED_NOTICE, LOAD_FAILED_NOTICE, STORAGE_FULL_NOTICE } from "./drafts";
import "./storage-notice.css";

const STORAGE_NOTICES = new Set([STORAGE_FULL_NOTICE, CLOSE_REFUSED_NOTICE, LOAD_FAILED_NOTICE]);

export function StorageNotice({ store }: { store: EngineStore }) {
  const notice = store.state.value.notice;
  if (!notice || !STORAGE_NOTICES.has(notice.key)) return null;
  return (
    <div class="workspace-storage-notice" role="alert" data-key={notice.key}>
      {t(notice.key, notice.args)}
    </div>
  );
}
