# frozen_string_literal: true

require 'base64'
require 'openssl'
require 'securerandom'

module PuppetX
  module Cvclientcfg
    # The password as the library receives it, and the salted slow hash that
    # the applied record keeps of it: reading the record tells whether a
    # password is the one applied, never what it is. Both fleet engines write
    # and verify the same entries.
    module Secret
      # The tool's maximum for every password source.
      MAXIMUM_BYTES = 65_536
      SCRYPT = { 'n' => 16_384, 'r' => 8, 'p' => 1 }.freeze
      PBKDF2_ROUNDS = 600_000
      SALT_BYTES = 16
      HASH_BYTES = 32
      # The members of the only two entries believed; any other entry, of
      # more or fewer members, another cost or parameters, matches nothing,
      # and no derivation is ever run at a cost a record asks for.
      ENTRIES = {
        'scrypt' => SCRYPT,
        'pbkdf2_sha256' => { 'rounds' => PBKDF2_ROUNDS },
      }.freeze

      module_function

      # The password that a text gives, as the tool takes it from a password
      # file or pipe: exactly one final "\n" or "\r\n" removed. Bytes.
      def from_text(text)
        bytes = text.b
        return bytes[0...-2] if bytes.end_with?("\r\n")
        return bytes[0...-1] if bytes.end_with?("\n")
        bytes
      end

      # Why the tool would refuse the password (bytes), or nil.
      def problem(bytes)
        return 'the password is empty' if bytes.empty?
        return 'the password holds a NUL character' if bytes.include?("\0")
        return "the password is longer than #{MAXIMUM_BYTES} bytes" if bytes.bytesize > MAXIMUM_BYTES
        nil
      end

      # The record's entry for the password (bytes); nil for no password.
      def hash_entry(bytes)
        return nil if bytes.nil?
        salt = SecureRandom.random_bytes(SALT_BYTES)
        kdf = scrypt? ? 'scrypt' : 'pbkdf2_sha256'
        { 'kdf' => kdf, 'salt' => Base64.strict_encode64(salt), 'hash' => Base64.strict_encode64(derive(bytes, salt, kdf)) }
          .merge(ENTRIES[kdf])
      end

      # Whether the password (bytes or nil) is the one the entry was made of.
      # An entry that is not exactly one of the two this module writes
      # matches nothing.
      def matches?(entry, bytes)
        return entry.nil? && bytes.nil? if entry.nil? || bytes.nil?
        # An OpenSSL without scrypt verifies no scrypt entry: the run writes its own.
        return false unless accepted?(entry) && (entry['kdf'] != 'scrypt' || scrypt?)
        derived = derive(bytes, Base64.strict_decode64(entry['salt']), entry['kdf'])
        OpenSSL.fixed_length_secure_compare(derived, Base64.strict_decode64(entry['hash']))
      end

      # Whether the entry is one of the two this module writes, member for
      # member: scrypt with N = 16384, r = 8, p = 1, or PBKDF2-HMAC-SHA256
      # with 600000 rounds, a salt of 16 bytes and a hash of 32. Whole
      # numbers only: JSON's 16384.0 is no N.
      def accepted?(entry)
        return false unless entry.is_a?(Hash)
        parameters = ENTRIES[entry['kdf']]
        return false if parameters.nil? || entry.keys.sort != (parameters.keys + ['kdf', 'salt', 'hash']).sort
        return false unless parameters.all? { |name, value| entry[name].is_a?(Integer) && entry[name] == value }
        decoded_size(entry['salt']) == SALT_BYTES && decoded_size(entry['hash']) == HASH_BYTES
      end

      def decoded_size(text)
        text.is_a?(String) ? Base64.strict_decode64(text).bytesize : -1
      rescue ArgumentError
        -1
      end

      def scrypt?
        OpenSSL::KDF.respond_to?(:scrypt)
      end

      def derive(bytes, salt, kdf)
        if kdf == 'scrypt'
          OpenSSL::KDF.scrypt(bytes, salt: salt, N: SCRYPT['n'], r: SCRYPT['r'], p: SCRYPT['p'], length: HASH_BYTES)
        else
          OpenSSL::KDF.pbkdf2_hmac(bytes, salt: salt, iterations: PBKDF2_ROUNDS, length: HASH_BYTES, hash: 'sha256')
        end
      end
    end
  end
end
