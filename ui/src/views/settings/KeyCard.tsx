import { useRef, useState } from "preact/hooks";
import { KeyIcon, UploadIcon } from "../../components/icons";
import { useLiveEffect } from "../../hooks/useLiveEffect";
import type { Translator } from "../../i18n/translations";
import { fetchCertificateState, uploadCertificate } from "../../lib/sidecarClient";
import { Card } from "./Card";

export interface KeyCardProps {
  onFullDisconnect?: () => void;
  t: Translator;
}

export function KeyCard({ onFullDisconnect, t }: KeyCardProps) {
  const [certificatePresent, setCertificatePresent] = useState(false);
  const [uploading, setUploading] = useState(false);
  // The text itself, made when the file was refused: it keeps that moment's language.
  const [uploadError, setUploadError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  // An upload outlives the card; only the card's own state changes stop.
  const shown = useLiveEffect((live) => {
    fetchCertificateState().then(
      (certificate) => {
        if (live()) setCertificatePresent(Boolean(certificate));
      },
      () => {},
    );
  }, []);

  const upload = async (input: HTMLInputElement): Promise<void> => {
    const file = input.files?.[0];
    if (!file) return;
    if (file.size === 0) {
      setUploadError(t("emptyFile"));
      input.value = "";
      return;
    }
    setUploadError(null);
    setUploading(true);
    onFullDisconnect?.();
    try {
      await uploadCertificate(file);
      // Whatever the status: the sidecar answered, so it has the file.
      if (shown()) setCertificatePresent(true);
    } catch {
      // No answer at all: the badge keeps what it showed.
    } finally {
      if (shown()) setUploading(false);
      // Cleared so that choosing the same file again uploads it again.
      input.value = "";
    }
  };

  return (
    <Card icon={<KeyIcon />} title={t("uploadKey")}>
      <button
        class="settings-upload-btn cert-upload-btn"
        disabled={uploading}
        onClick={() => fileInput.current?.click()}
      >
        <UploadIcon />
        {uploading ? t("uploading") : t("uploadKey")}
        <span class={certificatePresent ? "cert-badge ok" : "cert-badge missing"}>
          <span class="cert-dot" />
          {certificatePresent ? t("hasCertificate") : t("certMissing")}
        </span>
      </button>
      <input
        ref={fileInput}
        type="file"
        accept=".zip"
        style={{ display: "none" }}
        onChange={(e) => void upload(e.currentTarget)}
      />
      {uploadError !== null && <div class="cert-error">{uploadError}</div>}
    </Card>
  );
}
